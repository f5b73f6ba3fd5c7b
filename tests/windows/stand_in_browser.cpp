// Stands in for Edge in the installed app's test: registered under App Paths as msedge.exe, it
// appends its command line to launches.txt beside itself, loads the page and makes one command
// call through the URL it was given (--app=…), writes what it got, and exits: 0 when both
// answered as the page expects. While a file named "hold" lies beside it, it stays open like a
// window the owner has not closed yet.
#include <windows.h>
// windows.h first: these need its types.
#include <shellapi.h>
#include <winhttp.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "lib/wide_text.hpp"

namespace {

struct Reply {
  DWORD status = 0;
  std::string body;
};

std::optional<Reply> request(HINTERNET connection, const wchar_t* method, const std::wstring& path,
                             const std::wstring& headers, const std::string& body) {
  HINTERNET call = WinHttpOpenRequest(connection, method, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  if (call == nullptr) return std::nullopt;
  std::optional<Reply> reply;
  if (WinHttpSendRequest(call, headers.c_str(), static_cast<DWORD>(headers.size()),
                         const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                         static_cast<DWORD>(body.size()), 0) &&
      WinHttpReceiveResponse(call, nullptr)) {
    reply.emplace();
    DWORD size = sizeof reply->status;
    WinHttpQueryHeaders(call, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &reply->status, &size,
                        WINHTTP_NO_HEADER_INDEX);
    char buffer[4096];
    DWORD read = 0;
    while (WinHttpReadData(call, buffer, sizeof buffer, &read) && read > 0)
      reply->body.append(buffer, read);
  }
  WinHttpCloseHandle(call);
  return reply;
}

}  // namespace

int main() {
  wchar_t own_path[MAX_PATH];
  GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  const std::wstring folder = std::wstring(own_path).substr(0, std::wstring(own_path).rfind(L'\\'));
  std::ofstream record(std::filesystem::path(folder + L"\\launches.txt"),
                       std::ios::app | std::ios::binary);
  record << wrenmoor::utf8_from_wide(GetCommandLineW()) << '\n';

  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring url;
  for (int i = 1; i < count; ++i) {
    const std::wstring arg = args[i];
    if (arg.starts_with(L"--app=")) url = arg.substr(6);
  }
  LocalFree(args);

  // http://127.0.0.1:PORT/?token=TOKEN
  const std::wstring prefix = L"http://127.0.0.1:";
  const auto slash = url.find(L'/', prefix.size());
  const auto token_at = url.find(L"?token=");
  if (!url.starts_with(prefix) || slash == std::wstring::npos || token_at == std::wstring::npos) {
    record << "no page URL\n";
    return 1;
  }
  const auto port = static_cast<INTERNET_PORT>(std::stoi(url.substr(prefix.size(), slash)));
  const std::wstring token = url.substr(token_at + 7);

  HINTERNET session = WinHttpOpen(L"stand-in-browser", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", port, 0);
  const auto page = request(connection, L"GET", url.substr(slash), L"Accept: text/html\r\n", "");
  const auto command =
      request(connection, L"POST", L"/ipc/sql_load",
              L"Content-Type: application/json\r\nX-Wrenmoor-Token: " + token + L"\r\n",
              R"({"db":"sqlite:wrenmoor_company.db"})");
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);

  const bool page_ok =
      page && page->status == 200 && page->body.find("<div id=\"root\">") != std::string::npos;
  const bool command_ok =
      command && command->status == 200 && command->body == "\"sqlite:wrenmoor_company.db\"";
  record << "page " << (page ? page->status : 0) << (page_ok ? " ok" : " wrong") << '\n'
         << "command " << (command ? command->status : 0) << ' '
         << (command ? command->body : std::string()) << '\n';
  record.close();

  for (int waited = 0;
       waited < 600 && GetFileAttributesW((folder + L"\\hold").c_str()) != INVALID_FILE_ATTRIBUTES;
       ++waited) {
    Sleep(100);
  }
  return page_ok && command_ok ? 0 : 1;
}
