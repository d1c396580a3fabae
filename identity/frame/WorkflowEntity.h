#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "identity/frame/RyxJson.h"

namespace tarvo::ryx::internal {

// JSON member names and fixed texts of workflow descriptors, shared by the
// writer and the reader. "type", "id", "instanceId", "entryUrl" and
// "interceptUrl" are also read by the installer's sign-in facade.
struct WorkflowJsonNames {
    static constexpr const char* kType = "type";
    static constexpr const char* kId = "id";
    static constexpr const char* kInstanceId = "instanceId";
    static constexpr const char* kDescriptor = "descriptor";
    static constexpr const char* kEntryUrl = "entryUrl";
    static constexpr const char* kUnauthenticatedEntryUrl = "unauthenticatedEntryUrl";
    static constexpr const char* kInterceptUrl = "interceptUrl";
    static constexpr const char* kFlag = "flag";
    static constexpr const char* kOnAbort = "onAbort";
    static constexpr const char* kExternalBrowserAuthUrl = "externalBrowserAuthUrl";
    static constexpr const char* kOriginalEntryUrl = "originalEntryUrl";
    static constexpr const char* kInitAuth = "initAuth";
    static constexpr const char* kParameters = "parameters";
    static constexpr const char* kMinDimensions = "minSize";
    static constexpr const char* kMaxDimensions = "maxSize";
    static constexpr const char* kInitialDimensions = "initialSize";
    static constexpr const char* kNestedWorkflow = "next";
    static constexpr const char* kWidth = "width";
    static constexpr const char* kHeight = "height";
    static constexpr const char* kClientId = "clientId";
    static constexpr const char* kScope = "scope";
    static constexpr const char* kVariant = "variant";

    // The third text of an init-auth record when none is given.
    static constexpr const char* kDefaultVariant = "signin";
    // Text forms of the abort actions 1 and 2, and of every other value.
    static constexpr const char* kAbortShutdown = "shutdown";
    static constexpr const char* kAbortError = "error";
    static constexpr const char* kAbortClose = "close";
};

// A window size.
class WorkflowDimensions {
public:
    WorkflowDimensions(int width, int height) : mWidth(width), mHeight(height) {}

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }

    // {width, height}; always true.
    bool Serialize(Json::Value& out) const;
    // Missing members are 0; a member that is not an integer gives ok false and null.
    static std::unique_ptr<WorkflowDimensions> Deserialize(Json::Value value, bool& ok);

private:
    int mWidth;
    int mHeight;
};

// The client id and scope with which a page must be opened signed in.
class WorkflowInitialAuthEntity {
public:
    WorkflowInitialAuthEntity(const std::string& clientId, const std::string& scope,
                              const std::string& variant = WorkflowJsonNames::kDefaultVariant);

    const std::string& GetClientId() const { return mClientId; }
    const std::string& GetScope() const { return mScope; }

    // The object as tab-indented JSON text; false when writing failed.
    bool Serialize(std::string& out) const;
    // Missing members take their defaults; a member that is not a text gives ok false and null.
    static std::unique_ptr<WorkflowInitialAuthEntity> Deserialize(Json::Value value, bool& ok);

private:
    std::string mClientId;
    std::string mScope;
    std::string mVariant;
};

// What the host must do when the user aborts the page.
enum WorkflowAbortAction : int32_t {
    WorkflowAbortActionClose = 0,
    WorkflowAbortActionShutdown = 1,
    WorkflowAbortActionError = 2,
};

// The description of a sign-in web page: which page, how to show it and
// what ends it, with an optional follow-up page.
class WorkflowEntity {
public:
    WorkflowEntity(const std::string& type, const std::string& descriptor, const std::string& instanceId,
                   const std::string& id, const std::string& entryUrl,
                   const std::string& unauthenticatedEntryUrl, const std::string& interceptUrl, bool flag,
                   WorkflowAbortAction abortAction, std::unique_ptr<WorkflowInitialAuthEntity> initAuth,
                   const std::string& parameters, std::unique_ptr<WorkflowDimensions> minDimensions,
                   std::unique_ptr<WorkflowDimensions> maxDimensions,
                   std::unique_ptr<WorkflowDimensions> initialDimensions,
                   std::shared_ptr<WorkflowEntity> nested);

    const std::string& GetType() const { return mType; }
    const std::string& GetInstanceId() const { return mInstanceId; }
    const std::string& GetId() const { return mId; }
    void SetId(std::string id) { mId = std::move(id); }
    const std::string& GetEntryUrl() const { return mEntryUrl; }
    void SetEntryUrl(std::string url) { mEntryUrl = std::move(url); }
    // To open when no signed-in token is available.
    const std::string& GetUnauthenticatedEntryUrl() const { return mUnauthenticatedEntryUrl; }
    // Loading this address ends the page.
    const std::string& GetInterceptUrl() const { return mInterceptUrl; }
    WorkflowInitialAuthEntity* GetInitAuth() const { return mInitAuth.get(); }
    // Replaces (and destroys) the old record; null removes it.
    void SetInitAuth(std::unique_ptr<WorkflowInitialAuthEntity> initAuth) { mInitAuth = std::move(initAuth); }
    WorkflowDimensions* GetMinDimensions() const { return mMinDimensions.get(); }
    WorkflowDimensions* GetMaxDimensions() const { return mMaxDimensions.get(); }
    WorkflowDimensions* GetInitialDimensions() const { return mInitialDimensions.get(); }
    void SetExternalBrowserAuthUrl(const std::string& url) { mExternalBrowserAuthUrl = url; }
    // The entry address before query parameters were added.
    void SetOriginalEntryUrl(const std::string& url) { mOriginalEntryUrl = url; }

    // The entry URL, the init auth's client id and its scope are all present.
    bool IsJumpUrlRequired() const;

    static std::string SerializeOnAbort(WorkflowAbortAction action);
    // Ignores letter case; 0 for any text but the words of 1 and 2.
    static WorkflowAbortAction DeserializeOnAbort(const std::string& text);

    // The unauthenticated entry URL is not written; the init auth is
    // written as a text member, which the reader passes over. False when
    // writing failed (the members written until then stay in out).
    bool Serialize(Json::Value& out) const;
    // Tab-indented, the members in the order they are set.
    bool Serialize(std::string& out) const;
    // Null with ok false for text that is not a JSON object or a member of
    // the wrong type. A nested descriptor that fails is left out; one that
    // is read takes what it lacks from the outer descriptor. Never throws.
    static std::unique_ptr<WorkflowEntity> Deserialize(Json::Value value, bool& ok);
    static std::unique_ptr<WorkflowEntity> Deserialize(const std::string& text, bool& ok);

private:
    static std::unique_ptr<WorkflowEntity> Read(const Json::Value& value, bool& ok);
    void InheritFrom(const WorkflowEntity& outer, bool hasOwnAbortAction);

    std::string mType;
    std::string mDescriptor;
    std::string mInstanceId;
    std::string mId;
    std::string mEntryUrl;
    std::string mUnauthenticatedEntryUrl;
    std::string mInterceptUrl;
    bool mFlag;
    WorkflowAbortAction mAbortAction;
    std::unique_ptr<WorkflowInitialAuthEntity> mInitAuth;
    std::string mParameters;
    std::unique_ptr<WorkflowDimensions> mMinDimensions;
    std::unique_ptr<WorkflowDimensions> mMaxDimensions;
    std::unique_ptr<WorkflowDimensions> mInitialDimensions;
    std::shared_ptr<WorkflowEntity> mNested;
    std::string mExternalBrowserAuthUrl;
    std::string mOriginalEntryUrl;
};

}  // namespace tarvo::ryx::internal
