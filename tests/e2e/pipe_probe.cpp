// A client of the clock service's pipe for the end-to-end cases, and what
// else the cases ask of the service manager. One line per thing seen.
//   zv_pipe_probe state                 Hello, the state
//   zv_pipe_probe run SECS              Hello, SyncNow, every step until the run ends
//   zv_pipe_probe watch SECS            Hello, every step until SECS pass or the pipe breaks
//   zv_pipe_probe set TYPE VALUE        Hello, one Set command (period, syncatstart,
//                                       protocol, notices, server), its result and the state after
//   zv_pipe_probe send-raw HEX          Hello, the bytes as one message, then whether the pipe stays
//   zv_pipe_probe squat SECS            a pipe server of the service's name, for SECS
//   zv_pipe_probe service               the service's state, process, account and start type
//   zv_pipe_probe runs N GAP_MS         N runs, GAP_MS apart, each timed from the request
//                                       to its final status (as the bench times a click)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipe/messages.h"

namespace {

using namespace zv::pipe;

HANDLE Open() {
  for (int i = 0; i < 50; ++i) {
    // Read and write data, not the generic write right: that one holds the
    // right to add an instance of the pipe, which the service's DACL refuses.
    HANDLE h = CreateFileA(kPipeName, GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
      return h;
    }
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeA(kPipeName, 2000);
    else Sleep(200);
  }
  std::printf("no pipe %lu\n", GetLastError());
  return INVALID_HANDLE_VALUE;
}

bool Put(HANDLE h, const std::vector<std::uint8_t>& bytes) {
  DWORD put = 0;
  return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
}

// One message within `ms`; false when the pipe broke or nothing came.
enum class Got { Message, Nothing, Broken };
Got Take(HANDLE h, DWORD ms, Message& m) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return Got::Broken;
    if (avail > 0) break;
    if (GetTickCount64() >= end) return Got::Nothing;
    Sleep(10);
  }
  std::uint8_t buf[kMaxMessageBytes];
  DWORD got = 0;
  if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) return Got::Broken;
  if (Decode(buf, got, m) != DecodeError::None) {
    std::printf("bad message from the service\n");
    return Got::Broken;
  }
  return Got::Message;
}

// One message, waiting as long as it takes: no polling between the two ends.
Got TakeNow(HANDLE h, Message& m) {
  std::uint8_t buf[kMaxMessageBytes];
  DWORD got = 0;
  if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) return Got::Broken;
  return Decode(buf, got, m) == DecodeError::None ? Got::Message : Got::Broken;
}

const char* kSteps[] = {"", "Lamp", "Status", "Before", "After", "Busy", "Picture", "Notice", "Tip", "Server"};

// The steps a message carries: one Step's, or a Batch's in order.
std::vector<Step> StepsOf(const Message& m) {
  if (m.type == Type::Step) return {m.step};
  if (m.type == Type::Batch) return m.steps;
  return {};
}

bool EndsRun(const Message& m) {
  for (const Step& s : StepsOf(m))
    if (s.kind == StepKind::Busy && !s.on) return true;
  return false;
}

void Print(const Message& m) {
  if (m.type == Type::State) {
    const State& s = m.state;
    std::printf("state period=%u protocol=%u syncatstart=%d notices=%d busy=%d policy=%u chosen=%u server=%s "
                "status=%s\n",
                s.periodHours, s.protocol, s.syncAtStart, s.notices, s.busy, s.policy, s.serverIndex,
                s.lastServer.empty() ? "-" : s.lastServer.c_str(), s.status.c_str());
  } else if (m.type == Type::Step || m.type == Type::Batch) {
    for (const Step& s : StepsOf(m)) {
      std::string line = std::string("step ") + kSteps[static_cast<int>(s.kind)];
      if (s.kind == StepKind::Lamp) line += " " + std::to_string(s.number) + (s.on ? " on" : " off");
      if (s.kind == StepKind::Busy) line += s.on ? " on" : " off";
      if (s.kind == StepKind::Picture) line += " " + std::to_string(s.number);
      if (!s.text.empty()) line += " " + s.text;
      std::printf("%s\n", line.c_str());
    }
  } else if (m.type == Type::Result) {
    std::printf("result %u %u\n", static_cast<unsigned>(m.result.command), static_cast<unsigned>(m.result.code));
  }
  std::fflush(stdout);
}

HANDLE Greeted() {
  HANDLE h = Open();
  if (h == INVALID_HANDLE_VALUE) return h;
  Put(h, Encode(Command{Type::Hello, kVersion, 0}));
  Message m;
  if (Take(h, 5000, m) == Got::Message) Print(m);
  return h;
}

// Prints what comes until `secs` pass, the pipe breaks, or (with `untilEnd`)
// a run has ended: its Busy off and the status after it.
int Follow(HANDLE h, int secs, bool untilEnd) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(secs) * 1000;
  bool ended = false;
  while (GetTickCount64() < end) {
    Message m;
    const Got g = Take(h, 200, m);
    if (g == Got::Broken) {
      std::printf("closed\n");
      return 0;
    }
    if (g == Got::Nothing) {
      if (ended) return 0;
      continue;
    }
    Print(m);
    if (untilEnd && EndsRun(m)) ended = true;
  }
  std::printf("timeout\n");
  return 0;
}

int Service() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = scm ? OpenServiceW(scm, L"Zavavizu", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG) : nullptr;
  if (!svc) {
    std::printf("service none %lu\n", GetLastError());
    return 0;
  }
  SERVICE_STATUS_PROCESS st{};
  DWORD need = 0;
  QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &need);
  std::vector<BYTE> buf(8192);
  auto* qc = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  char account[256] = "?";
  if (QueryServiceConfigW(svc, qc, static_cast<DWORD>(buf.size()), &need) && qc->lpServiceStartName)
    WideCharToMultiByte(CP_UTF8, 0, qc->lpServiceStartName, -1, account, sizeof account, nullptr, nullptr);
  std::printf("service state=%lu pid=%lu exit=%lu start=%lu account=%s\n", st.dwCurrentState, st.dwProcessId,
              st.dwWin32ExitCode, qc->dwStartType, account);
  return 0;
}

int Squat(int secs) {
  HANDLE h = CreateNamedPipeA(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                              4096, 4096, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("squat refused %lu\n", GetLastError());
    return 1;
  }
  std::printf("squatting\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(secs) * 1000);
  CloseHandle(h);
  return 0;
}

Type SetType(const char* name) {
  if (!std::strcmp(name, "period")) return Type::SetPeriod;
  if (!std::strcmp(name, "syncatstart")) return Type::SetSyncAtStart;
  if (!std::strcmp(name, "protocol")) return Type::SetProtocol;
  if (!std::strcmp(name, "server")) return Type::SetServer;
  return Type::SetNotices;
}

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

int Runs(HANDLE h, int n, int gapMs) {
  constexpr char kBusy[] = "Synchronizing; please wait...";
  for (int i = 0; i < n; ++i) {
    Sleep(static_cast<DWORD>(gapMs));
    const double start = NowMs();
    Put(h, Encode(Command{Type::SyncNow, 0, 0}));
    bool busy = false;
    std::string final;
    while (NowMs() - start < 30000) {
      Message m;
      const Got g = TakeNow(h, m);
      if (g == Got::Broken) return 1;
      if (g != Got::Message) continue;
      for (const Step& s : StepsOf(m)) {
        if (s.kind != StepKind::Status) continue;
        if (s.text == kBusy) {
          busy = true;
        } else if (busy) {
          final = s.text;
          break;
        }
      }
      if (!final.empty()) break;
    }
    std::printf("run %.3f %s\n", NowMs() - start, final.empty() ? "(missed)" : final.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 2) return 2;
  const std::string verb = argv[1];
  if (verb == "service") return Service();
  if (verb == "squat" && argc == 3) return Squat(std::atoi(argv[2]));
  HANDLE h = Greeted();
  if (h == INVALID_HANDLE_VALUE) return 1;
  if (verb == "state") return 0;
  if (verb == "run" && argc == 3) {
    Put(h, Encode(Command{Type::SyncNow, 0, 0}));
    return Follow(h, std::atoi(argv[2]), true);
  }
  if (verb == "runs" && argc == 4) return Runs(h, std::atoi(argv[2]), std::atoi(argv[3]));
  if (verb == "watch" && argc == 3) return Follow(h, std::atoi(argv[2]), false);
  if (verb == "set" && argc == 4) {
    Put(h, Encode(Command{SetType(argv[2]), 0, static_cast<std::uint8_t>(std::atoi(argv[3]))}));
    return Follow(h, 2, false);
  }
  if (verb == "send-raw" && argc == 3) {
    std::vector<std::uint8_t> bytes;
    for (const char* p = argv[2]; p[0] && p[1]; p += 2) {
      char two[3] = {p[0], p[1], 0};
      bytes.push_back(static_cast<std::uint8_t>(std::strtoul(two, nullptr, 16)));
    }
    if (bytes.empty()) bytes.assign(kMaxMessageBytes + 100, 0x02);  // "": longer than any message
    Put(h, bytes);
    return Follow(h, 3, false);
  }
  return 2;
}
