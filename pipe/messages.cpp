#include "pipe/messages.h"

namespace zv::pipe {
namespace {

// Writes a body, then puts the header in front of it.
class Writer {
 public:
  Writer() : bytes_(kHeaderBytes, 0) {}
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void Text(const std::string& t) {
    if (t.size() > kMaxTextBytes) {
      ok_ = false;
      return;
    }
    U8(static_cast<std::uint8_t>(t.size()));
    bytes_.insert(bytes_.end(), t.begin(), t.end());
  }
  void Fail() { ok_ = false; }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<std::uint8_t> Finish(Type type) {
    const std::size_t body = bytes_.size() - kHeaderBytes;
    if (!ok_ || bytes_.size() > kMaxMessageBytes) return {};
    const auto t = static_cast<std::uint16_t>(type);
    bytes_[0] = static_cast<std::uint8_t>(t & 0xFF);
    bytes_[1] = static_cast<std::uint8_t>(t >> 8);
    bytes_[2] = static_cast<std::uint8_t>(body & 0xFF);
    bytes_[3] = static_cast<std::uint8_t>(body >> 8);
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  bool ok_ = true;
};

// Reads a body field by field; every read checks what is left first, and
// once one fails every later one does too.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
  bool U8(std::uint8_t& v) {
    if (left_ < 1) return Short();
    v = data_[0];
    Advance(1);
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (left_ < 2) return Short();
    v = static_cast<std::uint16_t>(data_[0] | (data_[1] << 8));
    Advance(2);
    return true;
  }
  bool Switch(bool& v) {
    std::uint8_t b = 0;
    if (!U8(b)) return false;
    if (b > 1) return Bad();
    v = b == 1;
    return true;
  }
  bool Text(std::string& t) {
    std::uint8_t n = 0;
    if (!U8(n)) return false;
    if (left_ < n) return Short();
    t.assign(reinterpret_cast<const char*>(data_), n);
    Advance(n);
    return true;
  }
  bool Bad() {
    if (error_ == DecodeError::None) error_ = DecodeError::BadField;
    return false;
  }
  bool Failed() const { return error_ != DecodeError::None; }
  // The record was read whole and nothing is left over.
  DecodeError End() const {
    if (error_ != DecodeError::None) return error_;
    return left_ == 0 ? DecodeError::None : DecodeError::BadLength;
  }

 private:
  bool Short() {
    if (error_ == DecodeError::None) error_ = DecodeError::Truncated;
    return false;
  }
  void Advance(std::size_t n) {
    data_ += n;
    left_ -= n;
  }
  const std::uint8_t* data_;
  std::size_t left_;
  DecodeError error_ = DecodeError::None;
};

bool HasValue(Type t) {
  return t == Type::SetPeriod || t == Type::SetSyncAtStart || t == Type::SetProtocol ||
         t == Type::SetNotices || t == Type::SetServer;
}
bool IsSwitch(Type t) { return t == Type::SetSyncAtStart || t == Type::SetNotices; }

bool KnownType(std::uint16_t t) {
  return (t >= static_cast<std::uint16_t>(Type::Hello) &&
          t <= static_cast<std::uint16_t>(Type::SetServer)) ||
         (t >= static_cast<std::uint16_t>(Type::State) &&
          t <= static_cast<std::uint16_t>(Type::Batch));
}

bool StepHasText(StepKind k) {
  return k == StepKind::Status || k == StepKind::Before || k == StepKind::After ||
         k == StepKind::Notice || k == StepKind::Tip || k == StepKind::Server;
}

// The number and switch a step of this kind may carry.
bool StepFieldsFit(StepKind k, std::uint8_t number, bool on) {
  switch (k) {
    case StepKind::Lamp: return number >= 1 && number <= kLamps;
    case StepKind::Busy: return number == 0;
    case StepKind::Picture: return number <= kPictureHighest && !on;
    default: return number == 0 && !on;
  }
}

bool StepFits(const Step& s) {
  const auto kind = static_cast<std::uint8_t>(s.kind);
  return kind >= 1 && kind <= kStepKindHighest && StepFieldsFit(s.kind, s.number, s.on) &&
         (StepHasText(s.kind) || s.text.empty());
}

void WriteStep(Writer& w, const Step& s) {
  if (!StepFits(s)) w.Fail();
  w.U8(static_cast<std::uint8_t>(s.kind));
  w.U8(s.number);
  w.U8(s.on ? 1 : 0);
  w.Text(s.text);
}

// One step's record; a kind, number or switch that does not fit is a fault.
bool ReadStep(Reader& r, Step& s) {
  std::uint8_t kind = 0;
  if (!(r.U8(kind) && r.U8(s.number) && r.Switch(s.on) && r.Text(s.text))) return false;
  s.kind = static_cast<StepKind>(kind);
  return StepFits(s) || r.Bad();
}

// The bytes of one step's record.
std::size_t StepBytes(const Step& s) { return 4 + s.text.size(); }

}  // namespace

bool IsCommand(Type t) {
  return static_cast<std::uint16_t>(t) >= static_cast<std::uint16_t>(Type::Hello) &&
         static_cast<std::uint16_t>(t) <= static_cast<std::uint16_t>(Type::SetServer);
}

std::vector<std::uint8_t> Encode(const Command& c) {
  Writer w;
  if (!IsCommand(c.type)) return {};
  if (c.type == Type::Hello) w.U16(c.version);
  if (HasValue(c.type)) {
    if (IsSwitch(c.type) && c.value > 1) w.Fail();
    w.U8(c.value);
  }
  return w.Finish(c.type);
}

std::vector<std::uint8_t> Encode(const State& s) {
  Writer w;
  w.U16(s.version);
  w.U8(s.periodHours);
  w.U8(s.protocol);
  w.U8(s.syncAtStart ? 1 : 0);
  w.U8(s.notices ? 1 : 0);
  w.U8(s.busy ? 1 : 0);
  if (s.policy > kPolicyAll || static_cast<std::uint8_t>(s.picture) > kPictureHighest ||
      s.lampsLit >= (1u << kLamps))
    w.Fail();
  w.U8(s.policy);
  w.U8(static_cast<std::uint8_t>(s.picture));
  w.U8(s.lampsLit);
  w.U8(s.serverIndex);
  w.Text(s.status);
  w.Text(s.before);
  w.Text(s.after);
  w.Text(s.lastServer);
  return w.Finish(Type::State);
}

std::vector<std::uint8_t> Encode(const Step& s) {
  Writer w;
  WriteStep(w, s);
  return w.Finish(Type::Step);
}

std::vector<std::uint8_t> EncodeBatch(const std::vector<Step>& steps) {
  Writer w;
  if (steps.size() < 2 || steps.size() > kMaxBatchSteps) return {};
  w.U8(static_cast<std::uint8_t>(steps.size()));
  for (const Step& s : steps) WriteStep(w, s);
  return w.Finish(Type::Batch);
}

std::vector<std::vector<std::uint8_t>> EncodeSteps(const std::vector<Step>& steps) {
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<Step> group;
  std::size_t bytes = kHeaderBytes + 1;  // the batch's header and count
  const auto flush = [&] {
    if (group.size() == 1) out.push_back(Encode(group.front()));
    if (group.size() > 1) out.push_back(EncodeBatch(group));
    group.clear();
    bytes = kHeaderBytes + 1;
  };
  for (const Step& s : steps) {
    if (!StepFits(s) || s.text.size() > kMaxTextBytes) continue;
    if (bytes + StepBytes(s) > kMaxMessageBytes || group.size() == kMaxBatchSteps) flush();
    group.push_back(s);
    bytes += StepBytes(s);
  }
  flush();
  return out;
}

std::vector<std::uint8_t> Encode(const Result& r) {
  Writer w;
  if (!IsCommand(r.command) || static_cast<std::uint8_t>(r.code) > kResultHighest) w.Fail();
  w.U16(static_cast<std::uint16_t>(r.command));
  w.U8(static_cast<std::uint8_t>(r.code));
  return w.Finish(Type::Result);
}

DecodeError Decode(const std::uint8_t* data, std::size_t size, Message& out) {
  if (size > kMaxMessageBytes) return DecodeError::Oversized;
  if (data == nullptr || size < kHeaderBytes) return DecodeError::Truncated;
  const auto rawType = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  const std::size_t length = static_cast<std::size_t>(data[2] | (data[3] << 8));
  if (length + kHeaderBytes > kMaxMessageBytes) return DecodeError::Oversized;
  if (length > size - kHeaderBytes) return DecodeError::Truncated;
  if (length < size - kHeaderBytes) return DecodeError::BadLength;
  if (!KnownType(rawType)) return DecodeError::UnknownType;

  Message m;
  m.type = static_cast<Type>(rawType);
  Reader r(data + kHeaderBytes, length);
  if (IsCommand(m.type)) {
    m.command.type = m.type;
    if (m.type == Type::Hello) r.U16(m.command.version);
    if (HasValue(m.type) && r.U8(m.command.value) && IsSwitch(m.type) && m.command.value > 1)
      r.Bad();
  } else if (m.type == Type::State) {
    State& s = m.state;
    std::uint8_t picture = 0;
    if (r.U16(s.version) && r.U8(s.periodHours) && r.U8(s.protocol) && r.Switch(s.syncAtStart) &&
        r.Switch(s.notices) && r.Switch(s.busy) && r.U8(s.policy) && r.U8(picture) &&
        r.U8(s.lampsLit) && r.U8(s.serverIndex) && r.Text(s.status) && r.Text(s.before) && r.Text(s.after) &&
        r.Text(s.lastServer)) {
      if (s.policy > kPolicyAll || picture > kPictureHighest || s.lampsLit >= (1u << kLamps))
        r.Bad();
      s.picture = static_cast<Picture>(picture);
    }
  } else if (m.type == Type::Step) {
    ReadStep(r, m.step);
  } else if (m.type == Type::Batch) {
    std::uint8_t count = 0;
    // Fewer than two steps is a Step's work, or nothing.
    if (r.U8(count) && count < 2) r.Bad();
    for (std::uint8_t i = 0; i < count && !r.Failed(); ++i) {
      Step s;
      if (!ReadStep(r, s)) break;
      m.steps.push_back(std::move(s));
    }
  } else {
    std::uint16_t command = 0;
    std::uint8_t code = 0;
    if (r.U16(command) && r.U8(code)) {
      m.result.command = static_cast<Type>(command);
      m.result.code = static_cast<ResultCode>(code);
      if (!IsCommand(m.result.command) || code > kResultHighest) r.Bad();
    }
  }
  const DecodeError e = r.End();
  if (e == DecodeError::None) out = std::move(m);
  return e;
}

}  // namespace zv::pipe
