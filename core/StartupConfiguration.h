#pragma once

#include <string>
#include <vector>

#include "core/ApplicationMode.h"

class ApplicationContext;
class ConfigXml;
class ESDMetaData;
namespace AMBRELUtils {
class CommandLineParser;
}

// The configuration a parent run reads once, on the main thread, just
// before its workflow and view are made: the products of the run, the UI
// configuration of the mode, the installed suite's signed J5Config file and
// the UI locale with the default install language. Only the products are
// mandatory; the other readers keep the store's defaults when they fail.
class StartupConfiguration {
public:
    // Nothing is owned; everything must outlive the object.
    StartupConfiguration(ApplicationMode mode, AMBRELUtils::CommandLineParser& parser, ConfigXml& config,
                         ESDMetaData* metadata, const std::string& embeddedPackageData);

    // The four readers: products, UI configuration, J5Config, locale.
    void parseConfiguration();
    // Throws std::exception when the products cannot be read or fail their
    // sanity check; a QVBSException of the check passes through unchanged.
    void parseProductConfig();
    void parseUIConfig();
    // The properties of the verified "J5Config.xml" of the installed suite
    // go to the store; a file that is missing, unsigned, wrongly signed or
    // malformed is ignored as a whole.
    void parseOrvelConfigXml();
    void setAppLocale();
    std::string getDefaultInstallLanguage() const;

    // The default install language among these locales: the first by the
    // user's language preference, else "en_US" when offered, else the first.
    static std::string defaultInstallLanguageOf(const std::vector<std::string>& locales);

    // The run's step: the configuration of the context's run and mode.
    static void parseConfigurationStep(ApplicationContext& context);

    // Where the user's OS locale comes from (fills its argument); tests
    // replace it, null puts the system's back.
    using OSLocaleSource = bool (*)(std::string& locale);
    static void setOSLocaleSourceForTesting(OSLocaleSource source);

private:
    ApplicationMode mode_;
    AMBRELUtils::CommandLineParser& parser_;
    ConfigXml& config_;
    ESDMetaData* metadata_;
    std::string embeddedPackageData_;
};
