// SPDX-License-Identifier: MIT
// rusage_of FILE PROGRAM ARG...: runs the program and writes its own
// processor time and peak RSS, as wait4 reports them, to FILE
// ("cpu_us=N maxrss_kib=N"); exits with the program's status. A child
// counts the pages of the process it was forked from in its peak, so the
// program is started from this small one rather than from a bench script.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: rusage_of FILE PROGRAM ARG...\n");
		return 2;
	}
	const pid_t pid = fork();
	if (pid == 0) {
		execvp(argv[2], argv + 2);
		_exit(127);
	}
	int status;
	struct rusage ru;
	if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) {
		perror("rusage_of");
		return 2;
	}
	FILE *out = fopen(argv[1], "w");
	if (out == NULL) {
		perror(argv[1]);
		return 2;
	}
	const long long cpu_us = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
	fprintf(out, "cpu_us=%lld maxrss_kib=%ld\n", cpu_us, ru.ru_maxrss);
	fclose(out);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
