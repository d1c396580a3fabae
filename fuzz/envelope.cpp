// Message envelope: the XML text of a packet (BootStrapMsg with its message
// name and data, each plain or Base64-encoded) and the message data inside it.
// Entry points: ApplicationContext::handleMessage (the packet's reader, with
// no context so nothing is delivered), getMessageFieldValue,
// getMessageJsonForXml, getMessageXMLForJson; MessageGateway::sendMessage
// and getMessageXMLForData for the round trip.
// Input: the packet text. Split at the first NUL it is also a name and a
// value that must come back unchanged through an envelope and a data field.

#include "core/ApplicationContext.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/QVBSException.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

std::string sentEnvelope;

void keepEnvelope(MessageTarget, const std::string& message) { sentEnvelope = message; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The receiving side: the envelope as the peer's packet brings it.
    try {
        ApplicationContext::handleMessage(kTargetWorkflow, text);
    } catch (const QVBSException&) {
        // A packet that is no envelope, or whose values do not decode.
    }
    std::string messageData, field;
    if (getMessageFieldValue(text, "/BootStrapMsg/MsgData", messageData)) {
        getMessageFieldValue(messageData, "/messageData/path", field);
        std::string json = messageData;
        getMessageJsonForXml(json);
        LF_FUZZ_CHECK(!json.empty());
    }
    std::string asJson = text, asXml = text;
    getMessageJsonForXml(asJson);
    getMessageXMLForJson(asXml);

    // The sending side: any bytes come back as they were sent.
    const std::vector<std::string> parts = lffuzz::SplitFields(data, size, 2);
    static MessageGateway gateway;
    gateway.initialize("", &keepEnvelope);
    sentEnvelope.clear();
    gateway.sendMessage(kTargetWorkflow, parts[0], parts[1]);
    std::string name, value;
    LF_FUZZ_CHECK(getMessageFieldValue(sentEnvelope, "/BootStrapMsg/MsgName", name) && name == parts[0]);
    LF_FUZZ_CHECK(getMessageFieldValue(sentEnvelope, "/BootStrapMsg/MsgData", value) && value == parts[1]);
    const std::string fields = getMessageXMLForData({{"first", parts[0]}, {"second", parts[1]}});
    LF_FUZZ_CHECK(getMessageFieldValue(fields, "/messageData/first", value) && value == parts[0]);
    LF_FUZZ_CHECK(getMessageFieldValue(fields, "/messageData/second", value) && value == parts[1]);
    return 0;
}
