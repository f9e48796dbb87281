// SPDX-License-Identifier: MIT
// Decimal texts read the way atoi reads them (leading white space, an
// optional sign, digits up to the first other character, 0 without digits),
// except that a number outside the int range is reported instead of being
// left undefined.
#pragma once

#include <limits.h>

namespace vorn {

struct decimal_value {
	int value;
	bool fits; // false: the digits name a number outside the int range
};

constexpr bool is_c_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr decimal_value read_decimal(const char *text)
{
	while (is_c_space(*text))
		text++;
	const bool negative = *text == '-';
	if (*text == '-' || *text == '+')
		text++;
	// INT_MIN's magnitude is one above INT_MAX.
	const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
	long long magnitude = 0;
	for (; *text >= '0' && *text <= '9'; text++) {
		magnitude = magnitude * 10 + (*text - '0');
		if (magnitude > limit)
			return {0, false};
	}
	return {static_cast<int>(negative ? -magnitude : magnitude), true};
}

} // namespace vorn
