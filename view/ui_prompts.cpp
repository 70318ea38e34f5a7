/*
 * Wrappers around wx dialogs that can be scripted. The active scripts form a stack: activeScript
 * points to the newest and each script keeps the one before it in previous_. Each wrapper records
 * its prompt in the newest script and answers from that script's queues when one exists, and
 * otherwise shows the library dialog.
 */
#include "view/ui_prompts.h"

#include <wx/aboutdlg.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

namespace {
UiPromptScript* activeScript = nullptr;
}

// Construction pushes this script on top, so it becomes the one that answers.
UiPromptScript::UiPromptScript() : previous_(activeScript) { activeScript = this; }

UiPromptScript::~UiPromptScript() {
    // The script before it comes back only when this one is still the newest.
    if (activeScript == this) activeScript = previous_;
}

void UiPromptScript::queueFile(const wxString& path) { files_.push_back(path); }

void UiPromptScript::queueAnswer(int button) { answers_.push_back(button); }

std::vector<wxString> UiPromptScript::texts(UiPromptKind kind) const {
    std::vector<wxString> out;
    for (const UiPrompt& p : prompts)
        if (p.kind == kind) out.push_back(p.text);
    return out;
}

size_t UiPromptScript::count(UiPromptKind kind) const {
    size_t n = 0;
    for (const UiPrompt& p : prompts)
        if (p.kind == kind) ++n;
    return n;
}

int uiMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    if (activeScript) {
        UiPromptScript& s = *activeScript;
        s.prompts.push_back({UiPromptKind::MessageBox, text, caption, style, wxString()});
        // Queued buttons are used in order, and once they run out each box answers wxOK.
        return s.nextAnswer_ < s.answers_.size() ? s.answers_[s.nextAnswer_++] : wxOK;
    }
    return wxMessageBox(text, caption, style, parent);
}

void uiLogMessage(const wxString& text) {
    if (activeScript) {
        activeScript->prompts.push_back({UiPromptKind::LogMessage, text, wxString(), 0, wxString()});
        return;
    }
    wxLogMessage("%s", text);
}

wxString uiFileSelector(const wxString& message, const wxString& filter, int flags, wxWindow* parent) {
    if (activeScript) {
        UiPromptScript& s = *activeScript;
        wxString answer;
        // Queued paths are used in order, and an empty answer once they run out; the answer is
        // stored with the recorded prompt.
        if (s.nextFile_ < s.files_.size()) answer = s.files_[s.nextFile_++];
        s.prompts.push_back({UiPromptKind::FileSelector, message, filter, flags, answer});
        return answer;
    }
    return wxFileSelector(message, wxEmptyString, wxEmptyString, wxEmptyString, filter, flags, parent);
}

void uiAboutBox(const wxAboutDialogInfo& info) {
    if (activeScript) {
        // The about box is recorded by its name and version only.
        activeScript->prompts.push_back(
            {UiPromptKind::AboutBox, info.GetName(), info.GetVersion(), 0, wxString()});
        return;
    }
    wxAboutBox(info);
}
