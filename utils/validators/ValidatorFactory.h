#pragma once

#include <functional>
#include <string>

#include "utils/validators/ValidatorBase.h"

namespace ambrel {
class Logger;
}
namespace AMBRELUtils {
class XMLParser1;
}

// Makes the validator a signature file names ("TYPE1" MD5, "TYPE2" SHA-256),
// initialised from it. The caller owns the result; null on any failure.
class ValidatorFactory {
public:
    explicit ValidatorFactory(ambrel::Logger* logger = nullptr) : logger_(logger) {}
    virtual ValidatorBase* createFromPath(const std::string& signaturePath);
    virtual ValidatorBase* createFromString(const std::string& signature);
    virtual ValidatorBase* createFromType(const std::string& type);
    virtual ~ValidatorFactory() = default;

private:
    // The validator the parsed document names, initialised by `initialize`.
    ValidatorBase* createInitialized(const char* operation, bool parsed, AMBRELUtils::XMLParser1& document,
                                     const std::function<bool(ValidatorBase&)>& initialize);

    ambrel::Logger* logger_;
};
