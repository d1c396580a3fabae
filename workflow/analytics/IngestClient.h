#pragma once

// The plain functions of the ingest client, over the one process-wide
// IngestManager. Per event: ingestCreateEvent, any number of
// ingestSetEventProperty, one ingestSendEvent with the very GUID pointer
// handed out (a copy of the text is not found); that pointer is freed by
// the send. ingestShutDown sends what is queued before it returns.

#include <cstdint>

#include "workflow/analytics/IngestManager.h"

int32_t ingestInit(void* logger, Ingest_Environment environment, const char* proxyUser, const char* proxyPassword);
int32_t ingestSetProxyAuthentication(const char* user, const char* password);
int32_t ingestSetAccessToken(const char* token);
int32_t ingestCreateEvent(const char** guidOut, const char* project, const char* ingestType);
int32_t ingestSetEventProperty(const char* guid, const char* key, const char* value);
int32_t ingestSendEvent(const char* project, const char* guid, AnalyticsFramework::Event_SendMode mode);
int32_t ingestShutDown();
