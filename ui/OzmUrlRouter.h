#pragma once

#include <string>

// Reads the addresses that the identity pages load. Every text here comes
// from a remote page: nothing is trusted, nothing is assumed present.
namespace OzmUrlRouter {

enum class Route {
    Type3,            // continue in the separate sign-in window
    DelegationStart,  // part of the sign-in in the system browser
    DelegationEnd,    // "delegation_end" or "delegation_error"
    Final,            // any other address below the origin: the result
    IdentityPage,     // a page of the identity service
};

// By prefix, in the order type3, delegation start, delegation end, origin.
// An empty origin matches nothing.
Route route(const std::string& url, const std::string& origin);

// The percent-decoded address after origin + "type3" + "?redirect_uri=";
// false when the address is no longer than that prefix or does not decode.
bool type3Target(const std::string& url, const std::string& origin, std::string& target);

// The percent-decoded value of the query parameter name (before any "#");
// "" when it is missing or does not decode.
std::string queryParameter(const std::string& url, const std::string& name);

struct Result {
    enum Kind { Code, Cancelled, Error, Unknown } kind = Unknown;
    // The code, or the error text (the whole rest after "error=").
    std::string value;
};

// "code=" counts only where a parameter starts (after "?", "&" or "#") and
// runs to the next "&" or the end; else the first "error=" anywhere, whose
// whole rest is the error ("user_cancelled" exactly is the cancel).
Result readResult(const std::string& url);

// The address without its query and fragment, for logs: final addresses
// carry one-time codes.
std::string forLog(const std::string& url);
// An error text up to its first "&" or "#", for logs.
std::string errorWord(const std::string& error);

}  // namespace OzmUrlRouter
