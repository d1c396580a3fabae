/*
 * Declares the MD5 variant of ValidatorBase, which overrides just the two digest methods and adds
 * no state.
 */
#pragma once

#include "utils/validators/ValidatorBase.h"

// "TYPE1": MD5 digests of the segments.
class MD5Validator : public ValidatorBase {
public:
    MD5Validator();
    bool getSignatureStringOfData(const uint8_t* data, uint32_t length, std::string& text) override;
    bool getSignatureOfData(const uint8_t* data, uint32_t length, uint8_t* digest) override;
};
