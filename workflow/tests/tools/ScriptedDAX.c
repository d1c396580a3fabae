/* A desktop-application library for the helper's tests. The file named by
 * LF_SCRIPTED_DAX holds its script: a line "progress <p> <p> ..." reports
 * those values in turn ("error <code>" reports that error code), a line
 * "clean <qrb> <qrb64> <zeb>" gives the cleaner tools' answers, "status <n>"
 * the install's status when nothing stopped it, "why <text>" what
 * dax_lastErrorText answers (nothing without it). The data XML
 * it gets is written to the file named by LF_SCRIPTED_DAX_DATA, and each
 * answer of the callback as a line to LF_SCRIPTED_DAX_ANSWERS. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/TarvoDAX.h"

/* Its version, read the way the helper reads an installed library's. */
__attribute__((used, section(".info_plist"))) const char kScriptedDAXInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
    "<key>CFBundleVersion</key><string>4.2.0</string>"
    "<key>CFBundleShortVersionString</key><string>4.2.0</string></dict></plist>";

static int cleanAnswer(int which) {
    const char* script = getenv("LF_SCRIPTED_DAX");
    FILE* f = script ? fopen(script, "r") : NULL;
    int answers[3] = {0, 0, 0};
    char line[512];
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "clean ", 6) == 0) sscanf(line + 6, "%d %d %d", &answers[0], &answers[1], &answers[2]);
    if (f) fclose(f);
    return answers[which];
}

static int run(DAXWorkflowRecord* record) {
    const char* script = getenv("LF_SCRIPTED_DAX");
    FILE* f = script ? fopen(script, "r") : NULL;
    char line[512];
    int status = 0;
    while (f && fgets(line, sizeof line, f)) {
        if (strncmp(line, "status ", 7) == 0 && status == 0) status = atoi(line + 7);
        int error = strncmp(line, "error ", 6) == 0;
        if (!error && strncmp(line, "progress ", 9) != 0) continue;
        char* p = line + (error ? 6 : 9);
        for (;;) {
            char* end = NULL;
            float value = strtof(p, &end);
            if (end == p) break;
            p = end;
            CallBackInfo info;
            memset(&info, 0, sizeof info);
            if (error) info.errorCode = (int32_t)value; else info.progress = value;
            int answer = record->callback(&info);
            const char* answers = getenv("LF_SCRIPTED_DAX_ANSWERS");
            FILE* a = answers ? fopen(answers, "a") : NULL;
            if (a) {
                fprintf(a, "%d\n", answer);
                fclose(a);
            }
            if (answer != 0) status = 5;
        }
    }
    if (f) fclose(f);
    return status;
}

int dax_startWorkflowWithData(DAXWorkflowRecord* record, const char* dataXml, int* out) {
    const char* dataFile = getenv("LF_SCRIPTED_DAX_DATA");
    FILE* d = dataFile ? fopen(dataFile, "w") : NULL;
    if (d) {
        fputs(dataXml, d);
        fclose(d);
    }
    *out = run(record);
    return *out;
}
int dax_startWorkflow(DAXWorkflowRecord* record, int* out) { return *out = run(record); }
const char* dax_lastErrorText(void) {
    static char text[512];
    const char* script = getenv("LF_SCRIPTED_DAX");
    FILE* f = script ? fopen(script, "r") : NULL;
    char line[512];
    text[0] = 0;
    while (f && fgets(line, sizeof line, f)) {
        if (strncmp(line, "why ", 4) != 0) continue;
        snprintf(text, sizeof text, "%s", line + 4);
        text[strcspn(text, "\n")] = 0;
    }
    if (f) fclose(f);
    return text;
}
int dax_uninstallQRBUsingQRBCleanerTool(void) { return cleanAnswer(0); }
int dax_uninstallQRB64UsingQRBCleanerTool(void) { return cleanAnswer(1); }
int dax_uninstallZEBUsingZEBCleanerTool(void) { return cleanAnswer(2); }
