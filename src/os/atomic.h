// SPDX-License-Identifier: MIT
// An integer shared between threads, on the compiler's atomic builtins: the
// library includes no C++ library header, so that it builds against any C
// library's headers (musl's among them) with the compiler's own.
#pragma once

namespace vorn {

// The operations of std::atomic<int> that the library uses, all sequentially
// consistent as std::atomic's defaults are. Constant-initialised, so a
// namespace-scope instance needs no guarded construction.
class atomic_int {
public:
	constexpr explicit atomic_int(int initial) : value(initial) {}
	atomic_int(const atomic_int &) = delete;
	atomic_int &operator=(const atomic_int &) = delete;

	int load() const { return __atomic_load_n(&value, __ATOMIC_SEQ_CST); }
	int fetch_add(int n) { return __atomic_fetch_add(&value, n, __ATOMIC_SEQ_CST); }
	// On failure expected receives the current value.
	bool compare_exchange_weak(int &expected, int desired)
	{
		return __atomic_compare_exchange_n(&value, &expected, desired, true, __ATOMIC_SEQ_CST,
						   __ATOMIC_SEQ_CST);
	}

private:
	int value;
};

} // namespace vorn
