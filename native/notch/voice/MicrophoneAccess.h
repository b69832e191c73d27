#pragma once
// Whether the program may record. The desktop has no per-application
// microphone grant, so the program is authorized; the layer exists so that
// tests can set every state the widget has to show.

namespace mirel::notch {

enum class MicrophoneStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class MicrophoneAccess {
public:
    MicrophoneStatus status() const { return status_; }
    void set(MicrophoneStatus status) { status_ = status; }

private:
    MicrophoneStatus status_ = MicrophoneStatus::Authorized;
};

} // namespace mirel::notch
