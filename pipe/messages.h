// The messages between the tray and the clock service, as both sides read
// and write them. Each message is one pipe message: a header
// {uint16 type, uint16 length} (little-endian; `length` counts the body
// bytes after the header), then a small fixed body. A text field is one
// length byte and up to kMaxTextBytes bytes of UTF-8. Decode checks every
// length before it reads a field, and anything that does not fit its record
// exactly is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zv::pipe {

inline constexpr const char* kPipeName = "\\\\.\\pipe\\Zavavizu";
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderBytes = 4;
// No message is longer; a reader sizes its buffer to this and takes a
// longer one as a fault of the sender.
inline constexpr std::size_t kMaxMessageBytes = 1100;
inline constexpr std::size_t kMaxTextBytes = 255;

enum class Type : std::uint16_t {
  // Client to service.
  Hello = 1,
  SyncNow = 2,
  Stop = 3,
  SetPeriod = 4,
  SetSyncAtStart = 5,
  SetProtocol = 6,
  SetNotices = 7,
  SetServer = 8,
  // Service to client.
  State = 0x81,
  Step = 0x82,
  Result = 0x83,
  Batch = 0x84,  // the steps of one turn of the service's loop, in order
};

// Which settings machine policy holds (a bit each in State::policy).
inline constexpr std::uint8_t kPolicyProtocol = 1;
inline constexpr std::uint8_t kPolicyPeriod = 2;
inline constexpr std::uint8_t kPolicySyncAtStart = 4;
inline constexpr std::uint8_t kPolicyNotices = 8;
inline constexpr std::uint8_t kPolicyAll = 15;

// The tray picture at rest or in a run.
enum class Picture : std::uint8_t { Normal = 0, Busy = 1, Warning = 2 };
inline constexpr std::uint8_t kPictureHighest = 2;

inline constexpr int kLamps = 7;

// A client's request. `value`: hours for SetPeriod, 0/1 for the switches,
// the protocol's number for SetProtocol, the entry of the server list (from
// 0) for SetServer. The service checks the hours, the protocol's range and
// the entry against its protocol's list itself and answers BadValue.
struct Command {
  Type type = Type::SyncNow;
  std::uint16_t version = 0;  // Hello only
  std::uint8_t value = 0;     // SetPeriod, SetSyncAtStart, SetProtocol, SetNotices, SetServer
};

// What the service tells a client that has said Hello.
struct State {
  std::uint16_t version = kVersion;
  std::uint8_t periodHours = 1;
  std::uint8_t protocol = 0;  // 0 daytime, 1 NTP, 2 NTS
  bool syncAtStart = false;
  bool notices = true;
  bool busy = false;
  std::uint8_t policy = 0;  // kPolicy* bits
  Picture picture = Picture::Normal;
  std::uint8_t lampsLit = 0;  // bit n-1: lamp n lit
  // The entry of the protocol's server list the service's next run asks
  // first, from 0.
  std::uint8_t serverIndex = 0;
  std::string status, before, after;
  // The server the last run asked, whose answer or failure `status` tells;
  // "" before the service's first run.
  std::string lastServer;
};

// One step of a run, pushed to every client as it happens.
enum class StepKind : std::uint8_t {
  Lamp = 1,     // number 1..7, on 0/1
  Status = 2,   // text
  Before = 3,   // text
  After = 4,    // text
  Busy = 5,     // on 0/1: the run began or ended
  Picture = 6,  // number: Busy as a run starts, Normal (at rest) as it ends
  Notice = 7,   // text: a failed run's status, for the tray's notice rules
  Tip = 8,      // text: the tray tip (the service sends none: each tray builds its own)
  Server = 9,   // text: the server the run asks, whose answer or failure its status tells
};
inline constexpr std::uint8_t kStepKindHighest = 9;

struct Step {
  StepKind kind = StepKind::Status;
  std::uint8_t number = 0;
  bool on = false;
  std::string text;
};

// A batch: a count byte (1..kMaxBatchSteps), then each step's record as a
// Step message's body holds it; the whole within kMaxMessageBytes.
inline constexpr std::size_t kMaxBatchSteps = 255;

enum class ResultCode : std::uint8_t { Ok = 0, NeedsAdmin = 1, ByPolicy = 2, BadValue = 3 };
inline constexpr std::uint8_t kResultHighest = 3;

struct Result {
  Type command = Type::SyncNow;
  ResultCode code = ResultCode::Ok;
};

// A decoded message: `type` says which of the members holds it.
struct Message {
  Type type = Type::SyncNow;
  Command command;
  State state;
  Step step;
  Result result;
  std::vector<Step> steps;  // Batch
};

enum class DecodeError : std::uint8_t {
  None = 0,
  Truncated,    // shorter than its header or its record
  Oversized,    // longer than kMaxMessageBytes
  BadLength,    // the header's length is not the bytes that came, or not the record's
  UnknownType,
  BadField,     // a switch that is not 0/1, a kind or code out of range, a text too long
};

bool IsCommand(Type t);

// Encoders: the whole message, header included. Empty when a field does not
// fit (a text over kMaxTextBytes, a value out of range).
std::vector<std::uint8_t> Encode(const Command& c);
std::vector<std::uint8_t> Encode(const State& s);
std::vector<std::uint8_t> Encode(const Step& s);
std::vector<std::uint8_t> Encode(const Result& r);
// One Batch of `steps` (two or more); empty when one does not fit or the
// whole is longer than a message.
std::vector<std::uint8_t> EncodeBatch(const std::vector<Step>& steps);
// `steps` as few messages as hold them, in order: a lone step as a Step,
// more as Batches of as many whole steps as fit. A step that does not fit
// its record is left out.
std::vector<std::vector<std::uint8_t>> EncodeSteps(const std::vector<Step>& steps);

// Decodes one whole message of `size` bytes.
DecodeError Decode(const std::uint8_t* data, std::size_t size, Message& out);

}  // namespace zv::pipe
