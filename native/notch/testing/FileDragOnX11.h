#pragma once
// A file dragged and dropped onto a point of an X screen as a file manager
// drags one: a drag source of its own on the display that speaks XDND (the
// protocol every X toolkit's drops use) to the window under the point,
// offers the files as `text/uri-list` and hands them over when the window
// asks for them on the drop.
// Xlib's macros come with it: include it after Qt's headers.

#include <poll.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirel::notch::testing {

class FileDrag {
public:
    // `uris`: the files' addresses (file:///…).
    FileDrag(const std::string& display, std::vector<std::string> uris)
        : display_(XOpenDisplay(display.c_str()))
    {
        for (const auto& uri : uris)
            list_ += uri + "\r\n";
        if (!display_)
            return;
        source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
        aware_ = atom("XdndAware");
        selection_ = atom("XdndSelection");
        uriList_ = atom("text/uri-list");
        copy_ = atom("XdndActionCopy");
    }
    ~FileDrag()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    FileDrag(const FileDrag&) = delete;
    FileDrag& operator=(const FileDrag&) = delete;

    // Drags the files over `at` (root coordinates) and drops them there.
    // True when the window there took them: it accepted the drag, asked for
    // the list on the drop and said it finished with the copy done.
    bool dropAt(int x, int y, std::chrono::milliseconds limit)
    {
        if (!display_)
            return false;
        target_ = awareWindowAt(x, y);
        if (!target_)
            return false;
        XSetSelectionOwner(display_, selection_, source_, CurrentTime);
        send("XdndEnter", {long(source_), 5L << 24, long(uriList_), 0, 0});
        send("XdndPosition", {long(source_), 0, (long(x) << 16) | long(y), CurrentTime, long(copy_)});
        auto status = awaitMessage("XdndStatus", limit);
        if (!status || !(status->data.l[1] & 1)) {
            send("XdndLeave", {long(source_), 0, 0, 0, 0});
            return false;
        }
        send("XdndDrop", {long(source_), 0, CurrentTime, 0, 0});
        auto finished = awaitMessage("XdndFinished", limit);
        return finished && (finished->data.l[1] & 1) && served_;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    void send(const char* type, std::vector<long> data)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target_;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        for (std::size_t i = 0; i < 5; ++i)
            event.xclient.data.l[i] = data[i];
        XSendEvent(display_, target_, False, NoEventMask, &event);
        XFlush(display_);
    }

    // The top-level window under the point that takes drops (a window
    // manager's frame holds its client, which says so).
    ::Window awareWindowAt(int x, int y)
    {
        ::Window root = DefaultRootWindow(display_);
        ::Window at = root;
        for (int depth = 0; depth < 8; ++depth) {
            ::Window child = 0;
            int childX = 0, childY = 0;
            if (!XTranslateCoordinates(display_, root, at, x, y, &childX, &childY, &child) || !child)
                return 0;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool aware = XGetWindowProperty(display_, child, aware_, 0, 1, False, XA_ATOM, &type, &format, &count,
                             &after, &data) == Success
                && count == 1;
            if (data)
                XFree(data);
            if (aware)
                return child;
            at = child;
        }
        return 0;
    }

    // Waits for a client message of `type` to the source, answering the
    // window's request for the files meanwhile.
    std::optional<XClientMessageEvent> awaitMessage(const char* type, std::chrono::milliseconds limit)
    {
        const Atom wanted = atom(type);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest)
                    serve(event.xselectionrequest);
                else if (event.type == ClientMessage && event.xclient.message_type == wanted)
                    return event.xclient;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0))
                return std::nullopt;
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&connection, 1, int(left.count()));
        }
    }

    void serve(const XSelectionRequestEvent& request)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.selection == selection_ && request.target == uriList_ && request.property != None) {
            XChangeProperty(display_, request.requestor, request.property, uriList_, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(list_.data()), int(list_.size()));
            reply.xselection.property = request.property;
            served_ = true;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    Display* display_ = nullptr;
    ::Window source_ = 0;
    ::Window target_ = 0;
    std::string list_;
    Atom aware_ = None;
    Atom selection_ = None;
    Atom uriList_ = None;
    Atom copy_ = None;
    bool served_ = false;
};

} // namespace mirel::notch::testing
