#pragma once

// Destination of a message delivered by the gateway.
enum MessageTarget : int {
    kTargetView = 0,
    kTargetWorkflow = 1,
    kTargetPeer = 2,
};
