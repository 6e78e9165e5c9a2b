/*
 * Walks from one list request to a delete request per named folder, driven by HTTP callbacks. The
 * static entry point creates a shared operation object and starts the listing; the completion
 * handler parses the body and starts the deletes, whose status and error handlers only log. The
 * handlers own the operation through a shared pointer, while the HTTP client is held weakly and
 * locked again for each start. The endpoint and host checks come before a request reaches the
 * client.
 */
#include "dwkit/sync/internal/server_sync_cache.h"

#include <exception>
#include <utility>

#include "dwkit/push/notification_protocol.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/runtime/text/value.h"
#include "dwkit/sync/internal/server_endpoint.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync::internal {
ServerSyncCache::ServerSyncCache(Text serverEndpoint, std::string authorization,
                                 std::weak_ptr<rt::HttpClient> client)
    : m_serverEndpoint(std::move(serverEndpoint)),
      m_authorization(std::move(authorization)),
      m_client(std::move(client)) {}

// The return type is deduced, so this definition has to stand above the functions that call it.
// The `self` copy keeps the operation alive between requests; a bare `this` would dangle once
// deleteServerSyncCache has returned and dropped its own pointer.
template <class Arg>
auto ServerSyncCache::handler(void (ServerSyncCache::*member)(Arg)) {
  return [self = shared_from_this(), member](Arg arg) {
    try {
      ((*self).*member)(arg);
    } catch (...) {
      SyncEngineLogger::error(std::current_exception());
    }
  };
}

void ServerSyncCache::checkHost(const std::string& serverEndpoint) {
  // The bearer token goes only to the host the endpoint names: a user part ("a@b"), a path or
  // a blank would send it elsewhere.
  if (!push::NotificationProtocol::isPlainHost(serverEndpoint)) {
    throw rt::InvalidArgumentError(
        "The server endpoint must be a host name, optionally with a port.");
  }
}

rt::HttpRequest ServerSyncCache::listRequest(const std::string& serverEndpoint,
                                             const std::string& authorization) {
  checkHost(serverEndpoint);
  rt::HttpRequest request;
  request.url = "https://" + serverEndpoint + DIRECTORIES_PATH;
  request.method = rt::HttpMethod::GET;
  request.headers.emplace_back("Authorization", authorization);
  request.dataFormat = rt::HttpDataFormat::TEXT;
  return request;
}

rt::HttpRequest ServerSyncCache::deleteRequest(const std::string& serverEndpoint,
                                               const std::string& authorization,
                                               const std::string& folder) {
  // "." and ".." survive percent-encoding as they are, and a URL resolves them: the request
  // would delete the listing or its parent instead of a folder.
  if (folder == "." || folder == "..") {
    throw rt::InvalidArgumentError("The sync cache folder name \"" + folder +
                                   "\" is not a path segment.");
  }
  checkHost(serverEndpoint);
  rt::HttpRequest request;
  // A folder "a/b" ends up as "/a%2Fb": encoding the slash keeps the name one segment instead of a
  // path two levels down.
  request.url =
      "https://" + serverEndpoint + DIRECTORIES_PATH + "/" + rt::encodePathSegment(folder);
  request.method = rt::HttpMethod::DEL;
  request.headers.emplace_back("Authorization", authorization);
  return request;
}

void ServerSyncCache::deleteServerSyncCache(const Text& serverEndpoint, const Text& accessToken) {
  SyncEngineLogger::debug("Delete the sync cache on the Orvell Driftwell");
  std::string authorization = push::NotificationProtocol::authorization(accessToken.value_or(""));
  // Checked outside the try block below, so an unset endpoint reaches the caller as an exception,
  // while a failure to start is only logged.
  const std::string& endpoint = requireServerEndpoint(serverEndpoint);
  std::weak_ptr<rt::HttpClient> client;
  // Without a runtime the weak pointer stays empty; `start` then throws InvalidOperationError,
  // which the catch below logs.
  if (rt::Runtime::isInstalled()) {
    client = rt::Runtime::current().http();
  }
  // std::make_shared cannot reach the private constructor, and shared_from_this in `handler` needs
  // a shared_ptr owner to exist first.
  const std::shared_ptr<ServerSyncCache> operation(
      new ServerSyncCache(serverEndpoint, std::move(authorization), std::move(client)));
  try {
    // The list's status is not examined: a failed listing shows in its body or its I/O error.
    operation->start(
        listRequest(endpoint, operation->m_authorization),
        {.onStatus = nullptr,
         .onComplete = operation->handler(&ServerSyncCache::getDirectoryListingCompleteHandler),
         .onIoError = operation->handler(&ServerSyncCache::getDirectoryListingErrorHandler)});
  } catch (const std::exception& e) {
    SyncEngineLogger::error(std::string("Unable to delete the sync cache: ") + e.what());
    SyncEngineLogger::debug(std::current_exception());
  }
}

void ServerSyncCache::start(const rt::HttpRequest& request, rt::HttpClient::Handlers handlers) {
  // The lock holds the client for the length of this call; an expired client gives null here
  // rather than a dangling pointer.
  const std::shared_ptr<rt::HttpClient> client = m_client.lock();
  if (!client) {
    throw rt::InvalidOperationError("No HTTP client is installed.");
  }
  client->start(request, std::move(handlers));
}

void ServerSyncCache::getDirectoryListingCompleteHandler(const std::string& body) {
  rt::Value listing;
  try {
    listing = rt::parseJson(body);
  } catch (const std::exception&) {
    SyncEngineLogger::error("JSON Parse Error: " + body);
    return;
  }
  // Valid JSON of another shape, such as {} or null, ends the operation without a log line.
  if (!listing.isArray()) {
    return;
  }
  for (const rt::Value& directory : listing.asArray()) {
    const rt::Value* gsdata = directory.find(GSDATA);
    // An entry without a non-empty string here is skipped; an empty name would make the delete URL
    // end in "directories/" with no folder.
    if (gsdata == nullptr || !gsdata->isString() || gsdata->asString().empty()) {
      continue;
    }
    const std::string& folder = gsdata->asString();
    SyncEngineLogger::debug("Sync cache folder = " + folder);
    // One folder that cannot be deleted does not keep the others.
    try {
      deleteServerSyncCacheFolder(folder);
    } catch (const std::exception& e) {
      SyncEngineLogger::error(std::string("Unable to delete the sync cache folder: ") + e.what());
      SyncEngineLogger::debug(std::current_exception());
    }
  }
}

void ServerSyncCache::getDirectoryListingErrorHandler(const std::string& text) {
  SyncEngineLogger::error("Unable to get directory listing from the Orvell Driftwell: " + text);
}

void ServerSyncCache::deleteServerSyncCacheFolder(const std::string& folder) {
  const std::string& endpoint = requireServerEndpoint(m_serverEndpoint);
  try {
    // A name or host refused by deleteRequest lands in the same catch as a failed start, so the
    // loop over the listing goes on to the next folder.
    start(deleteRequest(endpoint, m_authorization, folder),
          {.onStatus = handler(&ServerSyncCache::deleteServerSyncCacheFolderStatusHandler),
           .onComplete = nullptr,
           .onIoError = handler(&ServerSyncCache::deleteServerSyncCacheFolderErrorHandler)});
  } catch (const std::exception& e) {
    SyncEngineLogger::error(std::string("Unable to delete the sync cache folder: ") + e.what());
    SyncEngineLogger::debug(std::current_exception());
  }
}

void ServerSyncCache::deleteServerSyncCacheFolderStatusHandler(int status) {
  // Other 2xx statuses, such as 204, take the error branch.
  if (status == HTTP_STATUS_OK) {
    SyncEngineLogger::debug("The sync cache folder has been successfully deleted");
  } else {
    SyncEngineLogger::error("The sync cache folder failed to delete: " + std::to_string(status));
  }
}

void ServerSyncCache::deleteServerSyncCacheFolderErrorHandler(const std::string& text) {
  SyncEngineLogger::error("Unable to delete the sync cache folder from the Orvell Driftwell: " +
                          text);
}

}  // namespace dw::sync::internal
