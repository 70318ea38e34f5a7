// Shared pieces of the app tests: a started main window with its prompts recorded, and the
// two ways a command reaches it (a user's pick of the real menu item, or a command event).
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/stockitem.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/main_frame.h"
#include "app/viewer_app.h"
#include "view/ui_prompts.h"
#include "view/view_canvas.h"

// Activates the GTK widget of a menu item as a click on it would: the toolkit's own radio and
// check logic runs, and the library then decides whether a command is sent.
inline void pickMenuItem(wxMenuBar* bar, int id) {
    using Activate = void (*)(void*);
    static Activate activate = reinterpret_cast<Activate>(dlsym(RTLD_DEFAULT, "gtk_menu_item_activate"));
    ASSERT_NE(activate, nullptr);
    wxMenuItem* item = bar->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    activate(item->GetMenuItem());
    // A surface command computes in the background: its result is waited for here.
    if (MainFrame* frame = dynamic_cast<MainFrame*>(bar->GetFrame())) frame->finishSurfaceJob();
}

// Sends a menu command event straight to the frame (as a toolbar tool does), and leaves a
// computation it starts in the background running.
inline void startCommand(wxFrame* frame, int id, bool checked = false) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetInt(checked ? 1 : 0);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
}

// Sends a menu command event and waits for a computation it starts in the background.
inline void sendCommand(wxFrame* frame, int id, bool checked = false) {
    startCommand(frame, id, checked);
    if (MainFrame* main = dynamic_cast<MainFrame*>(frame)) main->finishSurfaceJob();
}

// A little-endian MRC map of mode 2 with n^3 densities rising from 0.
inline std::string mrcBytes(int n) {
    std::string bytes(1024, '\0');
    int32_t header[4] = {n, n, n, 2};
    std::memcpy(&bytes[0], header, sizeof header);
    for (int k = 0; k < n * n * n; ++k) {
        float v = static_cast<float>(k);
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return bytes;
}

// Runs idle processing, which destroys the windows closed meanwhile.
inline void processIdle() {
    for (int i = 0; i < 3; ++i) wxTheApp->ProcessIdle();
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override { start({"quorin"}); }

    void start(std::vector<wxString> args) {
        parseCommandLine(int(args.size()), args.data());
        frame = createMainWindow();
        bar = frame->GetMenuBar();
        canvas = frame->canvas;
    }

    void TearDown() override {
        if (frame && !wxPendingDelete.Member(frame)) frame->Destroy();
        processIdle();
        frame = nullptr;
    }

    bool checked(int id) const { return bar->IsChecked(id); }

    UiPromptScript prompts;
    MainFrame* frame = nullptr;
    wxMenuBar* bar = nullptr;
    ViewCanvas* canvas = nullptr;
};
