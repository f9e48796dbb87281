// SPDX-License-Identifier: MIT
#include "vorn_interface.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Slot 0 the program path, slots 1 to 29 the words, then the null.
constexpr size_t max_words = 29;
constexpr size_t argv_slots = max_words + 2;
// What a shell reports for a command it could not run.
constexpr int exec_failed_status = 127;

using argument_vector = char *[argv_slots];

// Splits words in place at blanks only: tabs, quotes and backslashes belong
// to their word, since no shell is involved.
void split_words(char *text, argument_vector &argv)
{
	size_t slot = 1;
	while (slot <= max_words && text != nullptr) {
		while (*text == ' ')
			text++;
		if (*text == '\0')
			break;
		argv[slot++] = text;
		text = strchr(text, ' ');
		if (text != nullptr)
			*text++ = '\0';
	}
	argv[slot] = nullptr;
}

// Copies the program path and the argument text into one heap block, which
// the vector points into. Done before fork, so that the child allocates
// nothing: another thread of the caller may hold the allocator's lock.
char *build_argument_vector(const char *program, const char *arg, argument_vector &argv)
{
	const size_t program_size = strlen(program) + 1;
	const size_t arg_size = strlen(arg) + 1;
	char *copies = static_cast<char *>(malloc(program_size + arg_size));
	if (copies == nullptr)
		return nullptr;
	memcpy(copies, program, program_size);
	memcpy(copies + program_size, arg, arg_size);
	argv[0] = copies;
	split_words(copies + program_size, argv);
	return copies;
}

// Never returns into the caller's code, and leaves the stdio buffers it
// inherited unflushed, so nothing the parent had buffered is written twice.
[[noreturn]] void become_program(const char *program, char *const *argv)
{
	if (argv != nullptr)
		execv(program, argv);
	else
		errno = ENOMEM;
	perror("execv");
	_exit(exec_failed_status);
}

} // namespace

int os_exec(const char *program, const char *arg, int wait_completion)
{
	argument_vector argv;
	char *copies = build_argument_vector(program, arg, argv);

	const pid_t pid = fork();
	if (pid < 0) {
		perror("fork");
		free(copies);
		return -1;
	}
	if (pid == 0)
		become_program(program, copies != nullptr ? argv : nullptr);

	free(copies);
	if (wait_completion)
		waitpid(pid, nullptr, 0);
	return 0;
}
