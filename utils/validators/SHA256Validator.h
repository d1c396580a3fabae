/*
 * Declares the SHA-256 variant of ValidatorBase, which overrides just the two digest methods and
 * adds no state.
 */
#pragma once

#include "utils/validators/ValidatorBase.h"

// "TYPE2": SHA-256 digests of the segments.
class SHA256Validator : public ValidatorBase {
public:
    SHA256Validator();
    bool getSignatureStringOfData(const uint8_t* data, uint32_t length, std::string& text) override;
    bool getSignatureOfData(const uint8_t* data, uint32_t length, uint8_t* digest) override;
};
