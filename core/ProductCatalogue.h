#pragma once

#include <string>

class SingleProductData;

namespace AMBRELUtils {
class XMLParser1;
}

// The pieces of the product catalogue step that need no network: the
// request address and bringing one driver XML up to date with a catalogue.
namespace ProductCatalogue {

// The catalogue request address from the product service address, the
// product's parsed driver XML (an unloaded one gives the channel "rvx") and
// whether "macarm64" is asked for. logged gets the address as it stands
// before the payload switches, which is what the log line shows.
std::string requestUrl(const std::string& serviceUrl, AMBRELUtils::XMLParser1& driver, bool askArm,
                       std::string* logged = nullptr);

// One XPath 1.0 string literal holding value exactly (concat() when it holds
// both quote kinds).
std::string xpathLiteral(const std::string& value);

// True when the catalogue text parses and lists at least one product: only
// such a catalogue is kept and used.
bool isUsable(const std::string& catalogue);

// Writes the newest release of the product (for its base version) and of
// each dependency into driver, and sets the product's verrinVersion and
// platform. onArm: the process runs on Apple silicon. A catalogue that is
// not usable changes nothing.
void applyToDriver(const std::string& catalogue, SingleProductData& product, AMBRELUtils::XMLParser1& driver,
                   bool onArm);

}  // namespace ProductCatalogue
