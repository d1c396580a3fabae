/*
 * Reads the algorithm name from a signature document, creates the matching validator and lets it
 * load the same signature. createFromString and createFromPath differ in where the document comes
 * from; both go through createInitialized, which calls createFromType. The signature is parsed
 * twice, once here for the name and once by the validator for its own fields.
 */
#include "utils/validators/ValidatorFactory.h"

#include "utils/XMLParser1.h"
#include "utils/validators/MD5Validator.h"
#include "utils/validators/SHA256Validator.h"
#include "utils/validators/ValidatorLog.h"

namespace {

constexpr const char* kComponent = "ValidatorFactory";
constexpr const char* kAlgorithmQuery = "//validationInfo/algorithm";

}  // namespace

ValidatorBase* ValidatorFactory::createFromType(const std::string& type) {
    AMBRELUtils::ValidatorLog(logger_, 30, kComponent, "", "createFromType Validator type is %s", type.c_str());
    if (type == "TYPE1") return new MD5Validator();
    if (type == "TYPE2") return new SHA256Validator();
    AMBRELUtils::ValidatorLog(logger_, 40, kComponent, "createFromType", "Validator type (%s) is not defined",
                              type.c_str());
    return nullptr;
}

// The parse result comes in as a flag so that both callers share one failure path. Nothing is
// logged here when parsing or the algorithm query fails.
ValidatorBase* ValidatorFactory::createInitialized(const char* operation, bool parsed, AMBRELUtils::XMLParser1& document,
                                                   const std::function<bool(ValidatorBase&)>& initialize) {
    std::string algorithm;
    if (!parsed || !document.stringValueForXQuery(kAlgorithmQuery, algorithm)) return nullptr;
    ValidatorBase* validator = createFromType(algorithm);
    if (validator && !initialize(*validator)) {
        AMBRELUtils::ValidatorLog(logger_, 40, kComponent, operation, "Validator could not be initialized");
        // The caller receives null and could not free the half-initialised object, so it is
        // deleted here.
        delete validator;
        return nullptr;
    }
    return validator;
}

ValidatorBase* ValidatorFactory::createFromString(const std::string& signature) {
    AMBRELUtils::XMLParser1 document;
    bool parsed = document.initWithXMLString(signature);
    return createInitialized("createFromString", parsed, document,
                             [&](ValidatorBase& v) { return v.initializeWithSignatureString(signature); });
}

ValidatorBase* ValidatorFactory::createFromPath(const std::string& signaturePath) {
    AMBRELUtils::XMLParser1 document;
    bool parsed = document.initWithXMLPath(signaturePath);
    return createInitialized("createFromPath", parsed, document,
                             [&](ValidatorBase& v) { return v.initializeWithSignatureFilePath(signaturePath); });
}
