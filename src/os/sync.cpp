// SPDX-License-Identifier: MIT
#include "vorn_interface.h"

#include <unistd.h>

int os_fdatasync(FILE *stream)
{
	// Output still in the stream's buffer would miss the sync.
	if (fflush(stream) != 0)
		return -1;
	return fdatasync(fileno(stream));
}
