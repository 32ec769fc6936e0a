// HTTP responses: the input is what a server answers, byte for byte (a loopback server says
// it). It goes through the request commands' path (status, headers, charset and body into the
// response) and the classic size query (headers only), without following redirects, so no
// input sends the client anywhere but the loopback server.

#include "script/HTTPClient.h"
#include "script/VelHTTPModern.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/RawHttpServer.h"

KV_FUZZ_TARGET(httpresponse)
{
    static testsupport::RawHttpServer server;
    server.setReply(fuzz::Bytes(Data, Size));
    TVelHTTPResponse response;
    VelHTTPExecute(QStringLiteral("GET"), server.url(), {}, {}, {}, 1000, false, 4096, response);

    THTTPClientRequest request;
    request.Url = server.url().toLatin1();
    request.HeadersOnly = true;
    request.FollowRedirects = false;
    request.TimeoutMs = 1000;
    THTTPClient client;
    client.Execute(request);
}
