#include "identity/frame/WorkflowEntity.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

namespace {

using N = WorkflowJsonNames;

// jsoncpp keeps an object's members sorted by name; descriptors are written
// in the order their members are set, so the text is laid out here in
// jsoncpp's own tab-indented form, with its writer for every scalar.
const char* const kMemberOrder[] = {
    N::kType,
    N::kId,
    N::kInstanceId,
    N::kDescriptor,
    N::kEntryUrl,
    N::kUnauthenticatedEntryUrl,
    N::kInterceptUrl,
    N::kFlag,
    N::kOnAbort,
    N::kExternalBrowserAuthUrl,
    N::kOriginalEntryUrl,
    N::kInitAuth,
    N::kMinDimensions,
    N::kMaxDimensions,
    N::kInitialDimensions,
    N::kParameters,
    N::kNestedWorkflow,
    N::kWidth,
    N::kHeight,
    N::kClientId,
    N::kScope,
    N::kVariant,
};

size_t rankOf(const std::string& name) {
    const auto* end = std::end(kMemberOrder);
    return static_cast<size_t>(std::find(std::begin(kMemberOrder), end, name) - std::begin(kMemberOrder));
}

class OrderedWriter {
public:
    std::string Write(const Json::Value& value) {
        mOut.clear();
        mIndent.clear();
        mIndented = true;
        WriteValue(value);
        return mOut;
    }

private:
    void WriteValue(const Json::Value& value) {
        if (value.isObject() && !value.empty()) {
            std::vector<std::string> names = value.getMemberNames();
            // Known members in their order, others after them by name.
            std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                return rankOf(a) < rankOf(b);
            });
            WriteWithIndent("{");
            mIndent += '\t';
            for (size_t i = 0; i < names.size(); ++i) {
                WriteWithIndent(Scalar(Json::Value(names[i])));
                mOut += " : ";
                WriteValue(value[names[i]]);
                if (i + 1 < names.size()) mOut += ',';
            }
            mIndent.pop_back();
            WriteWithIndent("}");
        } else if (value.isArray() && !value.empty()) {
            WriteWithIndent("[");
            mIndent += '\t';
            for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
                const Json::Value& element = value[i];
                if ((element.isObject() || element.isArray()) && !element.empty()) {
                    WriteValue(element);
                } else {
                    WriteWithIndent(Scalar(element));
                }
                if (i + 1 < value.size()) mOut += ',';
            }
            mIndent.pop_back();
            WriteWithIndent("]");
        } else {
            mOut += Scalar(value);
            mIndented = false;
        }
    }

    void WriteWithIndent(const std::string& text) {
        if (!mIndented) mOut += "\n" + mIndent;
        mOut += text;
        mIndented = false;
    }

    static std::string Scalar(const Json::Value& value) {
        static const Json::StreamWriterBuilder builder;
        return Json::writeString(builder, value);
    }

    std::string mOut;
    std::string mIndent;
    bool mIndented = true;
};

// The member's value, or null when it is absent or JSON null: both take the member's default.
const Json::Value* memberOf(const Json::Value& object, const char* name) {
    const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
    return member && !member->isNull() ? member : nullptr;
}

bool readText(const Json::Value& object, const char* name, std::string& out,
              const std::string& fallback = "") {
    const Json::Value* member = memberOf(object, name);
    if (!member) {
        out = fallback;
        return true;
    }
    if (!member->isString()) return false;
    out = member->asString();
    return true;
}

bool readInt(const Json::Value& object, const char* name, int& out) {
    const Json::Value* member = memberOf(object, name);
    if (!member) {
        out = 0;
        return true;
    }
    if (!member->isInt()) return false;
    out = member->asInt();
    return true;
}

// An object member read by its type's reader; absent when the member is no object.
template <typename T>
bool readObject(const Json::Value& object, const char* name, std::unique_ptr<T>& out) {
    const Json::Value* member = memberOf(object, name);
    if (!member || !member->isObject()) return true;
    bool ok = true;
    out = T::Deserialize(*member, ok);
    return ok;
}

std::unique_ptr<WorkflowDimensions> copyOf(const WorkflowDimensions* dimensions) {
    return dimensions ? std::make_unique<WorkflowDimensions>(*dimensions) : nullptr;
}

}  // namespace

bool WorkflowDimensions::Serialize(Json::Value& out) const {
    out = Json::Value(Json::objectValue);
    out[N::kWidth] = mWidth;
    out[N::kHeight] = mHeight;
    return true;
}

std::unique_ptr<WorkflowDimensions> WorkflowDimensions::Deserialize(Json::Value value, bool& ok) {
    int width = 0;
    int height = 0;
    if (!value.isObject() || !readInt(value, N::kWidth, width) || !readInt(value, N::kHeight, height)) {
        ok = false;
        return nullptr;
    }
    ok = true;
    return std::make_unique<WorkflowDimensions>(width, height);
}

WorkflowInitialAuthEntity::WorkflowInitialAuthEntity(const std::string& clientId, const std::string& scope,
                                                     const std::string& variant)
    : mClientId(clientId), mScope(scope), mVariant(variant) {}

bool WorkflowInitialAuthEntity::Serialize(std::string& out) const {
    try {
        Json::Value object(Json::objectValue);
        object[N::kClientId] = mClientId;
        object[N::kScope] = mScope;
        object[N::kVariant] = mVariant;
        out = OrderedWriter().Write(object);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<WorkflowInitialAuthEntity> WorkflowInitialAuthEntity::Deserialize(Json::Value value,
                                                                                  bool& ok) {
    std::string clientId;
    std::string scope;
    std::string variant;
    if (!value.isObject() || !readText(value, N::kClientId, clientId) || !readText(value, N::kScope, scope) ||
        !readText(value, N::kVariant, variant, N::kDefaultVariant)) {
        ok = false;
        return nullptr;
    }
    ok = true;
    return std::make_unique<WorkflowInitialAuthEntity>(clientId, scope, variant);
}

WorkflowEntity::WorkflowEntity(
    const std::string& type, const std::string& descriptor, const std::string& instanceId,
    const std::string& id, const std::string& entryUrl, const std::string& unauthenticatedEntryUrl,
    const std::string& interceptUrl, bool flag, WorkflowAbortAction abortAction,
    std::unique_ptr<WorkflowInitialAuthEntity> initAuth, const std::string& parameters,
    std::unique_ptr<WorkflowDimensions> minDimensions, std::unique_ptr<WorkflowDimensions> maxDimensions,
    std::unique_ptr<WorkflowDimensions> initialDimensions, std::shared_ptr<WorkflowEntity> nested)
    : mType(type),
      mDescriptor(descriptor),
      mInstanceId(instanceId),
      mId(id),
      mEntryUrl(entryUrl),
      mUnauthenticatedEntryUrl(unauthenticatedEntryUrl),
      mInterceptUrl(interceptUrl),
      mFlag(flag),
      mAbortAction(abortAction),
      mInitAuth(std::move(initAuth)),
      mParameters(parameters),
      mMinDimensions(std::move(minDimensions)),
      mMaxDimensions(std::move(maxDimensions)),
      mInitialDimensions(std::move(initialDimensions)),
      mNested(std::move(nested)) {}

bool WorkflowEntity::IsJumpUrlRequired() const {
    return !mEntryUrl.empty() && mInitAuth && !mInitAuth->GetClientId().empty() &&
           !mInitAuth->GetScope().empty();
}

std::string WorkflowEntity::SerializeOnAbort(WorkflowAbortAction action) {
    switch (action) {
        case WorkflowAbortActionShutdown:
            return N::kAbortShutdown;
        case WorkflowAbortActionError:
            return N::kAbortError;
        default:
            return N::kAbortClose;
    }
}

WorkflowAbortAction WorkflowEntity::DeserializeOnAbort(const std::string& text) {
    if (StringUtils::CompareStr(text, N::kAbortShutdown)) return WorkflowAbortActionShutdown;
    if (StringUtils::CompareStr(text, N::kAbortError)) return WorkflowAbortActionError;
    return WorkflowAbortActionClose;
}

bool WorkflowEntity::Serialize(Json::Value& out) const {
    try {
        out = Json::Value(Json::objectValue);
        out[N::kType] = mType;
        out[N::kId] = mId;
        out[N::kInstanceId] = mInstanceId;
        out[N::kDescriptor] = mDescriptor;
        out[N::kEntryUrl] = mEntryUrl;
        out[N::kInterceptUrl] = mInterceptUrl;
        out[N::kFlag] = mFlag;
        out[N::kOnAbort] = SerializeOnAbort(mAbortAction);
        out[N::kExternalBrowserAuthUrl] = mExternalBrowserAuthUrl;
        out[N::kOriginalEntryUrl] = mOriginalEntryUrl;
        if (mInitAuth) {
            std::string text;
            if (mInitAuth->Serialize(text)) out[N::kInitAuth] = text;
        }
        const std::pair<const char*, const WorkflowDimensions*> sizes[] = {
            {N::kMinDimensions, mMinDimensions.get()},
            {N::kMaxDimensions, mMaxDimensions.get()},
            {N::kInitialDimensions, mInitialDimensions.get()},
        };
        for (const auto& [name, dimensions] : sizes) {
            Json::Value object;
            if (dimensions && dimensions->Serialize(object) && object.isObject()) {
                out[name] = object;
            } else if (!dimensions && name == N::kInitialDimensions) {
                out[name] = Json::Value(Json::nullValue);
            }
        }
        out[N::kParameters] = mParameters.empty() ? Json::Value(Json::nullValue) : Json::Value(mParameters);
        if (mNested) {
            Json::Value object;
            if (mNested->Serialize(object) && object.isObject()) out[N::kNestedWorkflow] = object;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WorkflowEntity::Serialize(std::string& out) const {
    Json::Value object;
    if (!Serialize(object)) return false;
    try {
        out = OrderedWriter().Write(object);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<WorkflowEntity> WorkflowEntity::Deserialize(const std::string& text, bool& ok) {
    try {
        Json::Value value;
        std::string errors;
        const Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            ok = false;
            return nullptr;
        }
        return Read(value, ok);
    } catch (const std::exception&) {
        ok = false;
        return nullptr;
    }
}

std::unique_ptr<WorkflowEntity> WorkflowEntity::Deserialize(Json::Value value, bool& ok) {
    try {
        return Read(value, ok);
    } catch (const std::exception&) {
        ok = false;
        return nullptr;
    }
}

std::unique_ptr<WorkflowEntity> WorkflowEntity::Read(const Json::Value& value, bool& ok) {
    ok = false;
    if (!value.isObject()) return nullptr;

    std::string type, id, instanceId, descriptor, entryUrl, unauthenticatedEntryUrl, interceptUrl;
    std::string externalBrowserAuthUrl, originalEntryUrl, abortText, parameters;
    const std::pair<const char*, std::string*> texts[] = {
        {N::kType, &type},
        {N::kId, &id},
        {N::kInstanceId, &instanceId},
        {N::kDescriptor, &descriptor},
        {N::kEntryUrl, &entryUrl},
        {N::kUnauthenticatedEntryUrl, &unauthenticatedEntryUrl},
        {N::kInterceptUrl, &interceptUrl},
        {N::kExternalBrowserAuthUrl, &externalBrowserAuthUrl},
        {N::kOriginalEntryUrl, &originalEntryUrl},
        {N::kOnAbort, &abortText},
        {N::kParameters, &parameters},
    };
    for (const auto& [name, text] : texts) {
        if (!readText(value, name, *text)) return nullptr;
    }
    bool flag = false;
    if (const Json::Value* member = memberOf(value, N::kFlag)) {
        if (!member->isBool()) return nullptr;
        flag = member->asBool();
    }
    const bool hasAbortAction = memberOf(value, N::kOnAbort) != nullptr;
    const WorkflowAbortAction abortAction =
        hasAbortAction ? DeserializeOnAbort(abortText) : WorkflowAbortActionClose;

    // The written form carries the init auth as text, which is not read back.
    std::unique_ptr<WorkflowInitialAuthEntity> initAuth;
    if (!readObject(value, N::kInitAuth, initAuth)) initAuth.reset();

    std::unique_ptr<WorkflowDimensions> minDimensions, maxDimensions, initialDimensions;
    if (!readObject(value, N::kMinDimensions, minDimensions) ||
        !readObject(value, N::kMaxDimensions, maxDimensions) ||
        !readObject(value, N::kInitialDimensions, initialDimensions)) {
        return nullptr;
    }

    std::shared_ptr<WorkflowEntity> nested;
    const Json::Value* nestedMember = memberOf(value, N::kNestedWorkflow);
    if (nestedMember && nestedMember->isObject()) {
        bool nestedOk = true;
        std::unique_ptr<WorkflowEntity> inner = Read(*nestedMember, nestedOk);
        if (nestedOk && inner) nested = std::move(inner);
    }

    auto entity = std::make_unique<WorkflowEntity>(
        type, descriptor, instanceId, id, entryUrl, unauthenticatedEntryUrl, interceptUrl, flag, abortAction,
        std::move(initAuth), parameters, std::move(minDimensions), std::move(maxDimensions),
        std::move(initialDimensions), nullptr);
    entity->SetExternalBrowserAuthUrl(externalBrowserAuthUrl);
    entity->SetOriginalEntryUrl(originalEntryUrl);
    if (nested) {
        nested->InheritFrom(*entity, memberOf(*nestedMember, N::kOnAbort) != nullptr);
        entity->mNested = std::move(nested);
    }
    ok = true;
    return entity;
}

void WorkflowEntity::InheritFrom(const WorkflowEntity& outer, bool hasOwnAbortAction) {
    const std::pair<std::string*, const std::string*> texts[] = {
        {&mInterceptUrl, &outer.mInterceptUrl},
        {&mType, &outer.mType},
        {&mId, &outer.mId},
        {&mInstanceId, &outer.mInstanceId},
        {&mDescriptor, &outer.mDescriptor},
    };
    for (const auto& [own, inherited] : texts) {
        if (own->empty()) *own = *inherited;
    }
    if (outer.mMinDimensions) mMinDimensions = copyOf(outer.mMinDimensions.get());
    if (outer.mMaxDimensions) mMaxDimensions = copyOf(outer.mMaxDimensions.get());
    if (outer.mInitialDimensions) mInitialDimensions = copyOf(outer.mInitialDimensions.get());
    if (!hasOwnAbortAction) mAbortAction = outer.mAbortAction;
}

}  // namespace tarvo::ryx::internal
