#pragma once

#include <string>

#include <httplib.h>

namespace wrenmoor {

// What the browser-mode server needs from the platform's sockets beyond the HTTP library. One
// backend file per platform.

// Makes `socket`, before it is bound, the only one on its port: a second server must fail to
// bind rather than share the port and answer at random.
void claim_port_exclusively(socket_t socket);

// Lets a listening socket queue as many connections as the system allows.
void widen_listen_queue(socket_t socket);

// Whether something (another Wrenmoor, or any program) accepts connections on 127.0.0.1:`port`.
bool loopback_port_taken(int port);

// The text of the calling thread's last socket error.
std::string last_socket_error_text();

}  // namespace wrenmoor
