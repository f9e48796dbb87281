// SPDX-License-Identifier: MIT
#include "vorn_interface.h"

#include <stdlib.h>
#include <string.h>

size_t os_strlcpy(char *dest, const char *src, size_t siz)
{
	const char *s = src;
	size_t left = siz;

	if (left != 0) {
		while (--left != 0) {
			if ((*dest++ = *s++) == '\0')
				return static_cast<size_t>(s - src - 1);
		}
		*dest = '\0';
	}
	// Finishes walking src so the result is its full length: "abcdef" into 4 bytes stores "abc"
	// and returns 6.
	while (*s++ != '\0') {
	}
	return static_cast<size_t>(s - src - 1);
}

int os_memcmp_const(const void *a, const void *b, size_t len)
{
	const unsigned char *x = static_cast<const unsigned char *>(a);
	const unsigned char *y = static_cast<const unsigned char *>(b);
	unsigned char acc = 0;

	for (size_t i = 0; i < len; i++)
		acc |= static_cast<unsigned char>(x[i] ^ y[i]);
	return acc;
}

void *os_memdup(const void *src, size_t len)
{
	void *copy = malloc(len);

	if (copy != nullptr && len != 0)
		memcpy(copy, src, len);
	return copy;
}
