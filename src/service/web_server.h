// Configuration and start of the web server, and its stop when the service is
// released.
#pragma once

#include <string>
#include <vector>

#include "registry.h"
#include "server_config.h"
#include "static_files.h"

namespace tolvi {

// Reads the configuration from the service's key (none: all defaults), puts
// the password store in force and starts the web server. 0 when the web
// server started, 1 when it did not.
int configureAndStartServer(const RegistryKey *key);

// Starts the web server with `options`, the call endpoint and then `rule` for
// every request. 0 when it started; 1 when it did not, said once on standard
// error with the web server's reason.
int startWebServer(const ServerOptions &options, StaticFileRule rule);

// Stops every web server that startWebServer started; returns when their
// threads have ended.
void stopWebServers();

// What the running web servers listen on, in the order of their listening
// ports text: "http://localhost:7890" for every address, "https://[::1]:7891"
// for one.
std::vector<std::string> servedAddresses();

}  // namespace tolvi
