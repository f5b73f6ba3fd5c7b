// An HTTPS front for the Windows transport tests: serves TLS with the certificate it is given and
// forwards each request to the plain HTTP server on 127.0.0.1 whose port is the first path
// segment after /to/ (https://localhost:P/to/8123/v1/x goes to http://127.0.0.1:8123/v1/x), so the
// in-process fake API behind it records what arrived. Prints its own port once it listens.
//
//   node tls-front.mjs CERT.pem KEY.pem
import { readFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";

const [certPath, keyPath] = process.argv.slice(2);
const front = https.createServer(
  { cert: readFileSync(certPath), key: readFileSync(keyPath) },
  (request, response) => {
    const target = /^\/to\/(\d+)(\/.*)?$/.exec(request.url);
    if (!target) {
      response.writeHead(404).end();
      return;
    }
    const upstream = http.request(
      {
        host: "127.0.0.1",
        port: Number(target[1]),
        path: target[2] ?? "/",
        method: request.method,
        // A connection kept open would hold the fake's server thread, and its shut-down, for
        // the length of its keep-alive time.
        headers: { ...request.headers, connection: "close" },
        agent: false,
      },
      (reply) => {
        response.writeHead(reply.statusCode, reply.headers);
        reply.pipe(response);
      },
    );
    upstream.on("error", () => response.writeHead(502).end());
    request.pipe(upstream);
  },
);
front.listen(0, "127.0.0.1", () => console.log(front.address().port));
