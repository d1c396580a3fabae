#pragma once

#include <map>
#include <string>

// Named text values with "[name]" token expansion; values may refer to other
// values. A property holding exactly "<<ERROR>>" makes every expansion that
// reaches it fail. Names may be made case-insensitive (stored in lower case).
class QVProperty {
public:
    using PropertyMap = std::map<std::string, std::string>;

    QVProperty() = default;
    virtual ~QVProperty() = default;

    virtual bool getProperty(const std::string& name, std::string& value) const;
    // The value, or a shared empty text when the name is unknown (nothing is added).
    virtual const std::string& getProperty(const std::string& name) const;
    virtual std::string getExpandedProperty(const std::string& name) const;
    virtual void setProperty(const std::string& name, const std::string& value);
    virtual void mergeProperties(const QVProperty& other);
    virtual void mergeProperties(const PropertyMap& map);
    virtual PropertyMap getAllProperties() const;
    virtual PropertyMap& getPropertyMap();
    // Replaces tokens in place; false when a name is unknown or an error marker was reached.
    virtual bool expand(std::string& text) const;
    virtual std::string expand(const std::string& text) const;
    // The first of the comma-separated "InstallLang" values, "en_US" without one.
    virtual std::string getInstallLanguage() const;

    PropertyMap::const_iterator find(const std::string& name) const;
    // Switching on folds every stored name to lower case.
    void setIgnoreCase(bool ignoreCase);
    bool ignoreCase() const { return ignoreCase_; }

    static const char* const kErrorValue;  // "<<ERROR>>"

private:
    PropertyMap properties_;
    bool ignoreCase_ = false;
};
