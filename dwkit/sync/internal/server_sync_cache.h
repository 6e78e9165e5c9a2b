// The clean-up of the cloud sync service's cache folders behind SyncEngine::deleteServerSyncCache.
// One call lists the user's sync directories ("GET /api/v1/sync/directories") and sends one
// "DELETE /api/v1/sync/directories/<folder>" per cache folder named in a listed directory's
// "gsdata" member. It is fire-and-forget: the call returns at once, every outcome is only logged
// through SyncEngineLogger, and nothing is reported back to the engine.
//
// clang-format off
//   ServerSyncCache::deleteServerSyncCache(engine.serverEndpoint(), engine.accessToken());
// clang-format on
//
// Each call is its own operation: it copies the endpoint and the bearer header it starts with and
// keeps them, shared by its requests' handlers, until its last request has ended (or the HTTP
// client dropped it). No handler refers to the engine, so requests may outlive it safely.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dwkit/runtime/net/http_client.h"
#include "dwkit/runtime/net/http_request.h"

namespace dw::sync::internal {

class ServerSyncCache final : public std::enable_shared_from_this<ServerSyncCache> {
 public:
  using Text = std::optional<std::string>;  // a text that may be null

  // The service's listing of sync directories; a cache folder is one segment below it.
  static constexpr const char* DIRECTORIES_PATH = "/api/v1/sync/directories";
  // The member of a listed directory that names its cache folder.
  static constexpr const char* GSDATA = "gsdata";
  // The only status that counts as a deleted folder.
  static constexpr int HTTP_STATUS_OK = 200;

  // Starts the clean-up with the service at `serverEndpoint` (a host, optionally ":port") on
  // behalf of `accessToken` (null is sent as an empty token). Throws GeneralError "The server
  // endpoint is unset for polling the Orvell Driftwell." when the endpoint is null or empty,
  // before any request. A request that cannot be started is logged, not thrown. Uses the
  // current runtime's HTTP client; nothing is called back before it returns.
  static void deleteServerSyncCache(const Text& serverEndpoint, const Text& accessToken);

  // Both requests throw InvalidArgumentError "The server endpoint must be a host name,
  // optionally with a port." for an endpoint that is not a plain host (a user part, a path, a
  // blank), so the bearer token never goes to another host.
  // The list request: GET of "https://" + endpoint + DIRECTORIES_PATH with the bearer header.
  static rt::HttpRequest listRequest(const std::string& serverEndpoint,
                                     const std::string& authorization);
  // The delete request for one folder: DELETE of the listing's URL, "/" and `folder` as one
  // percent-encoded path segment, with the bearer header. Throws InvalidArgumentError for the
  // names "." and "..", which a URL would resolve to another resource.
  static rt::HttpRequest deleteRequest(const std::string& serverEndpoint,
                                       const std::string& authorization, const std::string& folder);

  ServerSyncCache(const ServerSyncCache&) = delete;
  ServerSyncCache& operator=(const ServerSyncCache&) = delete;

 private:
  static void checkHost(const std::string& serverEndpoint);
  // Only deleteServerSyncCache makes an operation, always owned by a shared_ptr.
  ServerSyncCache(Text serverEndpoint, std::string authorization,
                  std::weak_ptr<rt::HttpClient> client);

  // Completion and I/O error of the list request.
  void getDirectoryListingCompleteHandler(const std::string& body);
  void getDirectoryListingErrorHandler(const std::string& text);

  // Sends the delete request for one folder. Throws GeneralError (as above) without an
  // endpoint; a start failure is logged.
  void deleteServerSyncCacheFolder(const std::string& folder);
  // Status and I/O error of a delete request.
  void deleteServerSyncCacheFolderStatusHandler(int status);
  void deleteServerSyncCacheFolderErrorHandler(const std::string& text);

  // Starts `request` on the operation's client with `handlers`. Throws what the client's
  // `start` throws, and InvalidOperationError when no client is installed.
  void start(const rt::HttpRequest& request, rt::HttpClient::Handlers handlers);
  // Wraps a member handler so that the operation lives as long as the handler and no
  // exception leaves it.
  template <class Arg>
  auto handler(void (ServerSyncCache::*member)(Arg));

  Text m_serverEndpoint;
  std::string m_authorization;  // holds the token: never log it
  std::weak_ptr<rt::HttpClient> m_client;
};

}  // namespace dw::sync::internal
