// The handler's end of the channel to the crash hook (crash/hook/handler_channel.h): the hook's
// request comes in, word of the attach and the release goes back.
#pragma once

#include <chrono>

#include "crash/handler/traced_process.h"
#include "platform/system/unique_fd.h"

namespace ostrel::crash {

struct HookRequest {
    SignalFrame frame;  // zero when the hook did not say
    // How long the process may be held still, counted from the attach.
    std::chrono::seconds hold{0};
};

enum class HookEvent { Attached, Released };

class HookChannel {
  public:
    // No channel: the handler was started by hand.
    HookChannel() = default;
    // Takes the descriptor the hook passed.
    explicit HookChannel(int fd);

    // The hook's request. It is written before the handler starts, so it is read without
    // waiting long; without one the frame is unknown and the hold is the hook's usual wait.
    HookRequest readRequest();
    // Tells the hook; a hook that is gone (it was killed, or gave up) is no error.
    void tell(HookEvent event) noexcept;

  private:
    ostrel::sys::UniqueFd fd_;
};

}  // namespace ostrel::crash
