#pragma once

namespace zebLocaleUtilities {

// Sorts locale names (a null-terminated array) in place by the user's
// language preference; 0 on failure.
int utilSortLocalesPerUserPreference(const char** locales);

}  // namespace zebLocaleUtilities
