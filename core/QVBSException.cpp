#include "core/QVBSException.h"

#include <utility>

QVBSException::QVBSException(int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

QVBSException::QVBSException(std::string message, int32_t code) : code_(code), message_(std::move(message)) {}
