// SPDX-License-Identifier: MIT
// Whole-second pauses between tries (send retries, result polls).
#pragma once

namespace vorn {

// Sleeps sec seconds; a signal handled meanwhile does not shorten the pause.
void pause_seconds(unsigned sec);

} // namespace vorn
