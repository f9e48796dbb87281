// SPDX-License-Identifier: MIT
// vornctl's table of subcommands: the command line's refusals, help, the
// man page and the completion, as they come from the table.
#include "vornctl_support.h"

#include "fake_endpoint.h"
#include "other_user.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct usage_case {
	std::vector<std::string> args;
	const char *error; // part of the one-line error
};

// Each command line runs twice, first for the text on standard error and then with --json for the
// document. Both must hold the same part of the error.
TEST(VornctlUsage, BadCommandLinesExit2WithAOneLineError)
{
	// Far longer than the fields it is given to. In the steer case the complaint is still about
	// the address format, in the wps case about the size.
	const std::string long_text(5000, 'a');
	// The numbers sit just past a limit where they can. For wps, 11 characters of trigger_wps, a
	// blank, 47 of IFNAME, 4 of " PBC" and the ending NUL make 64, so 48 is one too many. "/tmp/"
	// with 25 more is 30 against 29, "ECHO " with 4092 more is 4097 against 4096, and "/tmp/" with
	// 103 more is 108 against 107.
	const std::vector<usage_case> cases = {
		{{}, "no command given"},
		{{"no-such-command"}, "unknown command 'no-such-command'"},
		{{"rssi-thresh"}, "DBM is missing"},
		{{"rssi-thresh", "x"}, "DBM must be a whole number"},
		{{"priority", "1"}, "SECOND is missing"},
		{{"priority", "1", "2", "4"}, "THIRD must be a number from 0 to 3"},
		{{"priority", "1", "2", "3", "0"}, "unexpected argument '0'"},
		{{"steering", "maybe"}, "STATE must be on or off"},
		{{"bss-role", "02:76:6e:10:00", "1"}, "BSSID must be a MAC address"},
		{{"enrollee-bh", "x", "256"}, "VALUE must be a number from 0 to 255"},
		{{"steer", long_text, long_text}, "STA must be a MAC address"},
		{{"steer", "02:c1:1e:00:00:01", "zz"}, "TARGET must be a MAC address"},
		{{"wps", long_text}, "IFNAME does not fit"},
		{{"ap-bh-steer", long_text, "02:76:6e:10:03:01"}, "AGENT does not fit"},
		{{"scan", "5g", long_text}, "PARAM... do not fit"},
		{{"topology", "--path", "/tmp/" + std::string(40, 'p')}, "the daemon takes at most 29"},
		{{"topology", "--path", "/tmp/a\nATTACH"}, "--path must be one word"},
		{{"de-dump", "--path", "/tmp/a b"}, "--path must be one word"},
		{{"topology", "--format", "pdf"}, "--format must be table, dot, netjson or svg, not 'pdf'"},
		{{"wps", "wl0 PBC x"}, "IFNAME must be one word"},
		// trigger_wps, a blank, IFNAME and " PBC" fill the 64-byte buffer at 47.
		{{"wps", std::string(48, 'i')}, "IFNAME does not fit"},
		{{"topology", "--path", "/tmp/" + std::string(25, 'p')}, "has 30 characters; the daemon takes at most 29"},
		{{"send-data", "a", "b", "--hex", "00", "--file", "/dev/null"}, "exactly one of --hex or --file"},
		{{"bss-role", "02:76:6e:10:00:01", "256"}, "ROLE must be a number from 0 to 255"},
		{{"steer", "02-c1-1e-00-00-01", "02:76:6e:10:01:01"}, "STA must be a MAC address"},
		{{"steer", "02:c1:1e:00:00:01", "02.76.6e.10.01.01"}, "TARGET must be a MAC address"},
		{{"rpcd", "list", "status"}, "list takes no METHOD, not 'status'"},
		{{"rpcd", "call"}, "call needs a METHOD"},
		{{"wps", "wl0\x7f"}, "IFNAME must be one word"},
		{{"wps", "wl0\xc2\x9b"}, "IFNAME must be one word"},
		{{"scan", "5g", "36\t52"}, "PARAM must be one word"},
		{{"topology", "--bogus"}, "unknown option '--bogus'"},
		{{"monitor", "--count", "0"}, "--count must be a number from 1"},
		{{"capture"}, "--listen SOCKET is missing"},
		{{"capture", "--listen", "/tmp/x", "--count", "0"}, "--count must be a number from 1 to 1000000000"},
		{{"capture", "--listen", "/tmp/x", "--count", "1000000001"}, "--count must be a number from 1"},
		{{"capture", "--listen", "/tmp/x", "--duration", "31622401"}, "--duration must be a number of seconds from 1 to 31622400"},
		{{"send-data", "a", "b"}, "exactly one of --hex or --file"},
		{{"send-data", "a", "b", "--hex", "0g"}, "--hex wants pairs of hex digits"},
		{{"-p", "/tmp/x", "--simulate", "role"}, "exclude each other"},
		{{"-p", "", "role"}, "the socket is empty"},
		{{"--timeout", "0", "role"}, "--timeout must be"},
		{{"--timeout", "86401", "role"}, "--timeout must be a number of seconds from 1 to 86400"},
		{{"monitor", "--probe-interval", "0"}, "--probe-interval must be a number of seconds from 1 to 86400"},
		{{"monitor", "--probe-interval", "86401"}, "--probe-interval must be"},
		{{"wait", "--timeout", "0", "X"}, "--timeout must be a number of seconds from 1 to 86400"},
		{{"wait", "--timeout", "86401", "X"}, "--timeout must be"},
		{{"raw", "--capacity", "0", "GET role"}, "--capacity must be a number of bytes from 1 to 65536"},
		{{"raw", "--capacity", "65537", "GET role"}, "--capacity must be"},
		{{"raw", "ECHO " + std::string(4092, 'x')}, "TEXT has 4097 bytes; one command datagram takes at most 4096"},
		{{"monitor", "--count", "1000000001"}, "--count must be a number from 1 to 1000000000"},
		// An option that does not apply to the form asked for.
		{{"topology", "--clients"}, "--clients applies only with --format dot, netjson or svg"},
		{{"topology", "--format", "table", "--clients"}, "--clients applies only with --format"},
		{{"topology", "--format", "svg", "--raw"}, "--raw and --format exclude each other"},
		{{"topology", "--format", "bogus"}, "--format must be table, dot, netjson or svg, not 'bogus'"},
		// --exec's program is looked for before monitor attaches.
		{{"monitor", "--exec", "no-such-program"}, "'no-such-program' is neither an executable file nor a program"},
		{{"monitor", "--exec", std::string(VORN_SOURCE_DIR) + "/README.md"}, "neither an executable file nor a program on the PATH"},
		{{"monitor", "--exec", "/"}, "neither an executable file"},
		{{"monitor", "--exec", ""}, "--exec needs a program"},
		// A socket's path or abstract name fits a sun_path: 107 characters.
		{{"-p", "/tmp/" + std::string(103, 's'), "role"}, "the socket's path has 108 characters; at most 107 fit"},
		{{"-p", "@abstract:" + std::string(108, 's'), "role"}, "the socket's name has 108 characters"},
		{{"role", "-p", "/tmp/" + std::string(115, 's')}, "the socket's path has 120 characters"},
		// Global options after the command are read as before it.
		{{"role", "--timeout", "0"}, "--timeout must be a number of seconds from 1 to 86400"},
		{{"role", "--simulate", "-p", "/tmp/x"}, "exclude each other"},
		// The nearest name within two edits.
		{{"stauts"}, "unknown command 'stauts'; did you mean 'status'?"},
		{{"clinets"}, "unknown command 'clinets'; did you mean 'clients'?"},
		{{"role", "--jsn"}, "unknown option '--jsn'; did you mean '--json'?"},
		{{"topology", "--fromat=dot"}, "did you mean '--format'?"},
		{{"monitor", "--probe-intervl", "5"}, "did you mean '--probe-interval'?"},
		{{"help", "stauts"}, "unknown command 'stauts'; did you mean 'status'?"},
		{{"help", "steer", "x"}, "unexpected argument 'x'"},
		{{"completion", "zsh"}, "WHAT must be bash or devices, not 'zsh'"},
		{{"send-data", "a", "b", "--hex", "0"}, "--hex wants pairs of hex digits, not '0'"},
		{{"send-data", "a", "b", "--hex", "00f"}, "--hex wants pairs of hex digits"},
		{{"send-data", "a", "b", "--file", ""}, "--file is empty"},
		{{"clean-sockets", "--dir", ""}, "--dir is empty"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back().substr(0, 40));
		const finished text = run(with({vornctl_path()}, c.args));
		EXPECT_EQ(text.exit_code, 2) << text.err;
		// An error found after the command is known carries its name, as in "vornctl: priority: ";
		// a line that opens with an option, or an unknown command, has just "vornctl: " checked.
		// The size test must come first, since the case without arguments has no args[0]. In "help
		// stauts" the first word is a command, but the error's opening words turn the longer
		// prefix off.
		const bool in_command = c.args.size() > 0 && c.args[0][0] != '-' &&
					std::string(c.error).rfind("unknown command", 0) != 0;
		EXPECT_NE(text.err.find(std::string("vornctl: ") + (in_command ? c.args[0] + ": " : "")),
			  std::string::npos)
			<< text.err;
		EXPECT_NE(text.err.find(c.error), std::string::npos) << text.err;
		EXPECT_NE(text.err.find("usage: vornctl"), std::string::npos) << text.err;

		// --json goes in front of the case's own words, so it has been read before the faulty part
		// of the line is reached.
		const json doc = parse_json(run(with({vornctl_path(), "--json"}, c.args)));
		EXPECT_EQ(doc["exit_code"], 2);
		// The message stays on one line even when the rejected value holds a line feed, as the
		// path ending in ATTACH does.
		EXPECT_EQ(doc.value("error", "").find('\n'), std::string::npos) << doc.dump();
		EXPECT_NE(doc.value("error", "").find(c.error), std::string::npos) << doc.dump();
	}

	// Only a name within two edits is suggested; a socket of 107 characters
	// is tried.
	for (const char *far : {"stxxxs", "qqqq"})
		EXPECT_EQ(run({vornctl_path(), far}).err.find("did you mean"), std::string::npos) << far;
	// "--jxxxn" is three edits from "--json", as "stxxxs" is from "status": one more than a
	// suggestion allows.
	EXPECT_EQ(run({vornctl_path(), "role", "--jxxxn"}).err.find("did you mean"), std::string::npos);
	// "/tmp/" and 102 more make 107 characters, the longest path that leaves room for the ending
	// NUL in a sun_path of 108 bytes. Exit code 3 instead of 2 shows that the length check let it
	// through and the connection was tried.
	EXPECT_EQ(run({vornctl_path(), "-p", "/tmp/" + std::string(102, 's'), "role"}).exit_code, 3);
	// The "@abstract:" prefix is not counted. An abstract name has a leading NUL in sun_path,
	// which again leaves 107 bytes.
	EXPECT_EQ(run({vornctl_path(), "-p", "@abstract:" + std::string(107, 's'), "role"}).exit_code, 3);
}

// -p, --json, --timeout and the others work after the command as before it;
// wait's own --timeout stays its own.
TEST(VornctlUsage, GlobalOptionsStandAnywhereOnTheLine)
{
	sim_process sim;
	const finished after = run({vornctl_path(), "role", "--json", "-p", sim.path()});
	EXPECT_EQ(after.exit_code, 0) << after.err;
	EXPECT_EQ(parse_json(after)["role_name"], "controller") << after.out;
	// The option stands between the command and its argument, and "on" must still be taken as
	// STATE.
	const finished between = run({vornctl_path(), "-p", sim.path(), "steering", "--json", "on"});
	EXPECT_EQ(parse_json(between)["ok"], true) << between.out;
	// Nothing sends the event NEVER, so the run ends by wait's own limit. The code 4 and the
	// "within 1 s" in the error both show which timeout was applied.
	const finished own = run({vornctl_path(), "-p", sim.path(), "wait", "NEVER", "--timeout", "1", "--json"});
	EXPECT_EQ(own.exit_code, 4) << own.err;
	EXPECT_EQ(parse_json(own).value("error", ""), "wait: none of the events came within 1 s") << own.out;
}

// help with its wrapped lines joined: each line feed and the indent after it
// one blank.
std::string unwrapped(const std::string &help)
{
	// At least one blank must follow the line feed, so headings at the margin and empty lines
	// still separate the parts. Runs of blanks inside a line are kept, which lets later checks
	// match the column layout.
	return std::regex_replace(help, std::regex("\n +"), " ");
}

// Every argument is named by its meaning; the man page lists exactly the
// table's commands, each with the table's synopsis.
TEST(VornctlHelp, NamesEveryArgumentAndAgreesWithTheManPage)
{
	const finished list = run({vornctl_path(), "--list-commands"});
	ASSERT_EQ(list.exit_code, 0);
	std::map<std::string, std::string> synopsis;
	std::istringstream in(list.out);
	for (std::string line; std::getline(in, line);) {
		std::istringstream fields(line);
		std::string name, syn;
		std::getline(fields, name, '\t');
		std::getline(fields, syn, '\t');
		synopsis[name] = syn;
	}
	// Guards the loop below: with an empty listing it would pass without checking a single
	// command.
	ASSERT_GT(synopsis.size(), 40u);
	EXPECT_EQ(synopsis["priority"], "priority FIRST SECOND [THIRD]");
	// The tab after "changes" shows that another field follows the state; the readers of this
	// listing take fields by position.
	EXPECT_NE(list.out.find("\nrpcd\trpcd MODE [METHOD]\tchanges\t"), std::string::npos) << list.out;

	// Matches placeholder names that say nothing, bare or in brackets: " [ARG]" and " B " are
	// caught, " STA" is not, because a blank or the end must follow.
	const std::regex generic(R"( \[?(A|B|C|D|ARG|ARGS?)\]?( |$))");
	for (const auto &[name, syn] : synopsis) {
		SCOPED_TRACE(name);
		// The command's own name is cut off first, so only its arguments are searched.
		EXPECT_FALSE(std::regex_search(syn.substr(name.size()), generic)) << syn;
		const finished help = run({vornctl_path(), name, "--help"});
		EXPECT_EQ(help.exit_code, 0);
		EXPECT_NE(unwrapped(help.out).find("usage: vornctl [GLOBAL OPTIONS] " + syn), std::string::npos) << help.out;
		EXPECT_EQ(run({vornctl_path(), "help", name}).out, help.out);
		// Each argument and valued option says who judges its value: vornctl
		// before anything is sent, or the daemon.
		std::istringstream lines(help.out);
		std::vector<std::string> entries; // one per argument or option, its wrapped lines joined
		// True from an "arguments:" or "options:" heading until the next empty line. In between, a
		// line indented by three or more blanks continues the entry before it, and one indented by
		// less starts a new entry. The heading is tested first, so it never becomes an entry
		// itself.
		bool listed = false;
		for (std::string line; std::getline(lines, line);) {
			if (line == "arguments:" || line == "options:")
				listed = true;
			else if (line.empty())
				listed = false;
			else if (listed && line.rfind("   ", 0) == 0 && !entries.empty())
				entries.back() += line;
			else if (listed)
				entries.push_back(line);
		}
		for (const std::string &e : entries) {
			// The search starts at 2 to skip the entry's own indent and stops at the gap before
			// the description: "  ROLE            role bits" gives "  ROLE". An entry without such
			// a gap is taken whole.
			const std::string head = e.substr(0, e.find("  ", 2));
			// A flag takes no value, so nobody has to judge one. It is told by its head: "--raw"
			// has no capitals, while "--listen SOCKET" names its value in them.
			const bool flag = head.find("--") != std::string::npos &&
					  head.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
			// Whatever is not a flag needs one of these three notes, so a new argument without one
			// fails here and prints its entry. The first is matched without its closing bracket,
			// because a range or a reason may follow.
			EXPECT_TRUE(flag || e.find(" [checked here") != std::string::npos ||
				    e.find(" [vornctl opens it]") != std::string::npos ||
				    e.find(" [the daemon judges the value]") != std::string::npos)
				<< e;
		}
	}
	// Samples of the exact wording, compared with the unwrapped help so that a line break inside a
	// sentence does not matter. The blanks between a name and its description are part of the
	// match.
	const std::pair<const char *, const char *> judged[] = {
		{"bss-role", "ROLE            role bits: 1 fronthaul, 2 backhaul, 3 both, 0 none [checked here: 0 to 255]"},
		{"priority", "[checked here: 0 to 3]"},
		{"enrollee-bh", "[checked here: 0 to 255]"},
		{"steer", "STA             the client's MAC address [checked here]"},
		{"rssi-thresh", "the daemon takes -128 to 0 [the daemon judges the value]"},
		{"channel", "the channel number, e.g. 36 [the daemon judges the value]"},
		{"monitor", "[checked here: 1 to 86400]"},
		{"steering", "STATE           on or off [checked here]"},
		{"onboard", "wps (push button) or eth (Ethernet backhaul) [checked here]"},
		{"send-data", "the payload as hex digit pairs [checked here]"},
		{"send-data", "the payload, read from a file [vornctl opens it]"},
		// Words and names that vornctl itself takes, not the daemon.
		{"capture", "as [redacted] [checked here: vornctl matches them to the first word of each command"},
		{"topology", "and keep [checked here: one word of at most 29 characters once absolute]"},
		{"help", "optional [checked here: a command's name, or values]"},
		{"monitor", "optional [checked here: vornctl matches the events to them]"},
		{"rpcd", "the method to call [checked here: a method's name]"},
		// The bridge changes what the method it calls changes.
		{"rpcd", "Changes the daemon's state when the method called does: rpcd call of a write"},
		{"status", "Does not change the daemon's state."},
		{"steer", "Changes the daemon's state."},
	};
	for (const auto &[name, text] : judged)
		EXPECT_NE(unwrapped(run({vornctl_path(), name, "--help"}).out).find(text), std::string::npos)
			<< name << ": " << text;
	EXPECT_EQ(run({vornctl_path(), "help"}).out, run({vornctl_path(), "--help"}).out);
	// With --json help is a document that holds the same text.
	EXPECT_EQ(parse_json(run({vornctl_path(), "--json", "help"}))["help"], run({vornctl_path(), "--help"}).out);
	// The option is given last here and the command form differs, yet the text must equal that of
	// "steer --help".
	EXPECT_EQ(parse_json(run({vornctl_path(), "help", "steer", "--json"}))["help"],
		  run({vornctl_path(), "steer", "--help"}).out);

	// The man page's command list: ".B name" or ".BI" lines under COMMANDS,
	// each followed by the synopsis in a comment the test reads back.
	const std::string man = read_file(std::string(VORN_SOURCE_DIR) + "/docs/vornctl.1");
	std::map<std::string, std::string> documented;
	// Matches a roff comment such as .\" synopsis: priority FIRST SECOND [THIRD]. The first group
	// is the command's name; the second is the rest with its leading blank, and is absent for a
	// command without arguments. Joined, they give the synopsis as the table prints it.
	const std::regex entry(R"(\.\\" synopsis: ([a-z-]+)( [^\n]*)?\n)");
	for (auto it = std::sregex_iterator(man.begin(), man.end(), entry); it != std::sregex_iterator(); ++it)
		documented[(*it)[1]] = (*it)[1].str() + (*it)[2].str();
	// Comparing the maps whole catches a command missing from either side as well as a synopsis
	// that differs. Whoever changes the table has to change the comment in the man page too.
	EXPECT_EQ(documented, synopsis);
}

// --help's exit codes are the man page's, each with what the man page says
// leads to it.
TEST(VornctlHelp, TheExitCodesOfHelpAreTheManPages)
{
	std::string man = read_file(std::string(VORN_SOURCE_DIR) + "/docs/vornctl.1");
	man = man.substr(man.find(".SH EXIT STATUS"));
	// The search starts at 4 to step over this section's own heading; from 0 it would find that
	// one and leave nothing.
	man = man.substr(0, man.find(".SH ", 4));
	// The man page in lower case and without backslashes, so that an option written with escaped
	// hyphens reads "--simulate".
	std::string plain;
	for (char c : man)
		if (c != '\\')
			plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	// Lowering the case also turned the N of the signal code into n. This brings "128+ n" back to
	// "128+N", the spelling the help uses, or the two sets could not be equal.
	plain = std::regex_replace(plain, std::regex(R"(\+ n\b)"), "+N");
	std::set<std::string> documented;
	// Takes the codes from lines set with .B or .BI, which read .b and .bi after the lowering.
	const std::regex code(R"(\n\.bi? (\d+\+?N?)\b)");
	for (auto it = std::sregex_iterator(plain.begin(), plain.end(), code); it != std::sregex_iterator(); ++it)
		documented.insert((*it)[1]);
	std::string help = run({vornctl_path(), "--help"}).out;
	help = help.substr(help.find("Exit status:"));
	// A second copy for the phrases alone: the pattern for the codes needs the capital N, so help
	// itself keeps its case.
	std::string lower = help;
	for (char &c : lower)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	std::set<std::string> listed;
	// Exactly two blanks and then a number begin an entry; the deeper indent of a wrapped line
	// does not match, even when a number comes first on it.
	const std::regex line(R"(\n  (\d+\+?N?) )");
	for (auto it = std::sregex_iterator(help.begin(), help.end(), line); it != std::sregex_iterator(); ++it)
		listed.insert((*it)[1]);
	EXPECT_EQ(listed, documented);
	// Equal sets could both be empty if the patterns stopped matching. The fixed count rules that
	// out, and has to change along with the exit codes.
	EXPECT_EQ(listed.size(), 7u);
	// The phrases are in lower case because both texts searched are, hence "sigpipe".
	for (const char *both : {"refused", "usage error", "over-long", "unknown command", "--simulate", "no-reconnect",
				 "--timeout", "scan-result", "60 polls", "wait", "busy", "sigpipe"}) {
		EXPECT_NE(lower.find(both), std::string::npos) << both;
		EXPECT_NE(plain.find(both), std::string::npos) << both;
	}
}

TEST(VornctlHelp, HelpDocumentsTheExitCodesAndBothProgramsHaveAVersion)
{
	const finished f = run({vornctl_path(), "--help"});
	EXPECT_EQ(f.exit_code, 0);
	for (const char *text : {"--simulate", "--json", "--timeout", "no daemon at the socket", "10 s", "status",
				 "monitor", "128+N"})
		EXPECT_NE(f.out.find(text), std::string::npos) << text;
	const finished v = run({vornctl_path(), "--version"});
	EXPECT_EQ(v.exit_code, 0);
	// rfind with position 0 can match only at the start, so this asks for the prefix and leaves
	// the version itself open.
	EXPECT_EQ(v.out.rfind("vornctl ", 0), 0u) << v.out;
	const finished sv = run({sim_program(), "--version"});
	EXPECT_EQ(sv.exit_code, 0) << sv.err;
	EXPECT_EQ(sv.out.rfind("vornd-sim ", 0), 0u) << sv.out;
}

// The bash completion from the table: commands, options, choices, bands,
// events, help's commands, the bridge's methods, and the devices the daemon
// reports, asked by the program being completed (not one on the PATH) on
// the line's --simulate or -p. A value with nothing to offer offers no file
// names.
TEST(VornctlCompletion, OffersCommandsOptionsChoicesAndTheDaemonsDevices)
{
	const finished made = run({vornctl_path(), "completion", "bash"});
	ASSERT_EQ(made.exit_code, 0) << made.err;
	// Plays the part of bash at a TAB. The case's words become COMP_WORDS and the last one is the
	// word under the cursor: for the program and "stat", COMP_CWORD is 2 - 1 = 1. The completion
	// is sourced from the program in $1, and the short PATH keeps other directories out of the
	// lookup. The registration goes to standard error, so standard output holds just the offers,
	// joined by blanks.
	const script complete("export PATH=/usr/bin:/bin\n"
			      "source <(\"$1\" completion bash)\n"
			      "complete -p vornctl >&2\n"
			      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _vornctl\n"
			      "echo \"${COMPREPLY[*]}\"\n");
	// Reached only by the cases that name its socket with -p.
	sim_process sim;
	const std::string &v = vornctl_path();
	// Each pair holds the words on the line and the offers in their order. The value 3 after -n
	// must not be mistaken for an argument of monitor, and channel offers bands once the device
	// before them is given.
	const std::pair<std::vector<std::string>, std::string> cases[] = {
		{{v, "stat"}, "status"},
		{{v, "--json", "cl"}, "clients clean-sockets"},
		{{v, "steering", ""}, "on off"},
		{{v, "onboard", ""}, "wps eth"},
		{{v, "topology", "--format", ""}, "table dot netjson svg"},
		{{v, "topology", "--cl"}, "--clients"},
		{{v, "role", "--js"}, "--json"},
		{{v, "monitor", "-n", "3", "--no"}, "--no-reconnect"},
		{{v, "rpcd", ""}, "list call"},
		{{v, "ch-scan", ""}, "2g 5g 6g"},
		{{v, "scan-result", "5"}, "5g"},
		{{v, "channel", "agent1", ""}, "2g 5g 6g"},
		{{v, "monitor", "CLIENT-"}, "CLIENT-STEERED CLIENT-RSSI"},
		{{v, "wait", "BH-STEERED", "CH-"}, "CH-SCAN-DONE CH-PLAN-DONE"},
		{{v, "help", "ste"}, "steering steer"},
		{{v, "help", "val"}, "values"},
		{{v, "rpcd", "call", "bh_s"}, "bh_status bh_steer"},
		{{v, "rpcd", "call", "moni"}, ""},
		{{v, "de-stats", ""}, ""},
		{{v, "clean-sockets", "--dir", "/us"}, "/usr"}, // a file or directory still completes to names
		{{v, "-p", sim.path(), "channel", ""}, "self controller agent1 agent2 agent3"},
		{{v, "-p", sim.path(), "txpower", "ag"}, "agent1 agent2 agent3"},
		{{v, "-p", sim.path(), "bh-steer", ""}, "self controller agent1 agent2 agent3"},
		{{v, "-p", sim.path(), "channel", "agent1", "5g", ""}, ""},
	};
	for (const auto &[words, offered] : cases) {
		SCOPED_TRACE(words.back().empty() ? words[words.size() - 2] : words.back());
		const finished f = run(with({"/bin/bash", complete.path()}, words));
		EXPECT_EQ(f.exit_code, 0) << f.err;
		// An exact comparison, so a surplus offer or a changed order fails as much as a missing
		// one.
		EXPECT_EQ(f.out, offered + "\n");
		// The registration must be all there is on standard error: a complaint from bash or from
		// the program asked for devices would show up at the user's prompt.
		EXPECT_EQ(f.err, "complete -F _vornctl vornctl\n");
	}
}

} // namespace
} // namespace vorn_test
