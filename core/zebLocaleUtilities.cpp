#include "core/zebLocaleUtilities.h"

#include "utils/LocaleId.h"

namespace zebLocaleUtilities {

int utilSortLocalesPerUserPreference(const char** locales) {
    return static_cast<int>(MuiSortLocalesFlavoredTop(locales));
}

}  // namespace zebLocaleUtilities
