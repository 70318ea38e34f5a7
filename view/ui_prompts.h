// The program's dialogs and user messages in one place: message boxes, the message log, file
// choosers and the about box. By default each call shows the library's own dialog. While a
// UiPromptScript exists, nothing is shown: the script records every prompt and answers the
// file choosers from its queue, so that commands run unattended under test.
#pragma once

#include <wx/string.h>

#include <vector>

class wxWindow;
class wxAboutDialogInfo;

enum class UiPromptKind { MessageBox, LogMessage, FileSelector, AboutBox };

// One prompt as a script recorded it.
struct UiPrompt {
    UiPromptKind kind;
    wxString text;     // message text, file-chooser message, or the about box's name
    wxString caption;  // message-box caption, file-chooser filter, or the about box's version
    long style;        // message-box style or file-chooser flags
    wxString answer;   // path the file chooser returned
};

// wxMessageBox(text, caption, style, parent); returns the button pressed (when scripted, the
// script's queued answer, else wxOK).
int uiMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent = nullptr);

// wxLogMessage("%s", text): the message the library shows in a message box.
void uiLogMessage(const wxString& text);

// wxFileSelector(message, "", "", "", filter, flags, parent); an empty result means cancel.
wxString uiFileSelector(const wxString& message, const wxString& filter, int flags,
                        wxWindow* parent = nullptr);

// wxAboutBox(info).
void uiAboutBox(const wxAboutDialogInfo& info);

// Records prompts instead of showing them for as long as it exists. Scripts nest: the newest
// one answers.
class UiPromptScript {
public:
    UiPromptScript();
    ~UiPromptScript();
    UiPromptScript(const UiPromptScript&) = delete;
    UiPromptScript& operator=(const UiPromptScript&) = delete;

    // Answer of the next file chooser; choosers past the queue get "" (cancel).
    void queueFile(const wxString& path);
    // Button of the next message box (wxYES, wxNO, ...); boxes past the queue get wxOK.
    void queueAnswer(int button);

    // Texts of the recorded prompts of one kind, in order.
    std::vector<wxString> texts(UiPromptKind kind) const;
    // Number of recorded prompts of one kind.
    size_t count(UiPromptKind kind) const;

    std::vector<UiPrompt> prompts;

private:
    friend int uiMessageBox(const wxString&, const wxString&, long, wxWindow*);
    friend void uiLogMessage(const wxString&);
    friend wxString uiFileSelector(const wxString&, const wxString&, int, wxWindow*);
    friend void uiAboutBox(const wxAboutDialogInfo&);

    std::vector<wxString> files_;
    size_t nextFile_ = 0;
    std::vector<int> answers_;
    size_t nextAnswer_ = 0;
    UiPromptScript* previous_ = nullptr;
};
