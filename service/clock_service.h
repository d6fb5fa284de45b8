// The clock service: the runs of today's program without its window, the
// commands its pipe's clients send, and each step of a run pushed to every
// client. One thread: the platform calls these from its loop (and from the
// run's yields), never two at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

#include "pipe/messages.h"
#include "platform/service_host.h"
#include "ui/window_model.h"

namespace zv::service {

// The service has started: its settings (machine policy over its own key),
// the period armed, and the run at its start when that is on.
void Start();
// The service is stopping (stop, shut-down): the run under way is asked to
// end, the timers stop, the last texts are stored.
void Stop();

// The platform has a new client, a whole message from one (`size` may be
// over kMaxMessageBytes when the client sent more than fits), or saw one go.
void ClientConnected(plat::ClientId client);
void ClientMessage(plat::ClientId client, const std::uint8_t* data, std::size_t size);
void ClientGone(plat::ClientId client);

// The snapshot a client gets after Hello.
pipe::State CurrentState();
// Keeps `step` for every client that has said Hello; the steps that arise
// until the loop next waits (a yield does not) go out together at
// SendSteps, which the loop calls before it waits (and which comes first
// whenever a client is told anything else).
void Push(const pipe::Step& step);
void SendSteps();

// How many clients are connected now (said Hello or not).
std::size_t ClientCount();

// The run's controls changed: the platform's window-less form tells the
// service, which pushes what a client shows. Text of the status, before and
// after boxes; the stop button's state (a run under way); a lamp's colour.
void TextShown(Ctl control, const std::string& text);
void ButtonEnabled(Ctl control, bool enabled);
void LampFilled(Ctl control, bool lit);

// Names of the policy values.
inline constexpr const char* kPolicyProtocolName = "Protocol";
inline constexpr const char* kPolicyPeriodName = "Period";
inline constexpr const char* kPolicySyncAtStartName = "SyncAtStart";
inline constexpr const char* kPolicyNoticesName = "Notices";

void ResetService();  // tests only

}  // namespace zv::service
