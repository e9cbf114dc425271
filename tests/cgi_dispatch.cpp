// The dispatcher of the orvath program: authorization, the action table, the
// service restart after changing actions, and the answer envelope.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include "cgi_files.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char kNoMapping[] = "Wrong CGI handler: No such action mapping";
// One subnet of a day on eth0, router and DNS server 192.168.1.1.
const Subnet kEth00 = {"eth0", "eth00",
    "interface=eth0\n"
    "dhcp-range=set:eth00,192.168.1.100,192.168.1.200,255.255.255.0,86400\n"
    "dhcp-option=tag:eth00,option:router,192.168.1.1\n"
    "dhcp-option=tag:eth00,option:dns-server,192.168.1.1\n"};

TEST(CgiDispatch, UnauthorizedCallerGetsNothingFromTheProgram)
{
    Sandbox sb;
    sb.installRestartRecorder();
    putSubnet(sb, kEth00, true);
    auto before = sb.snapshot();

    for (const char *action : {"applydata", "disableServer", "loadGlobal"}) {
        CgiRequest request;
        request.authorized = false;
        request.form = {{"action", action}, {"iftype", "eth0"}};
        CgiResult r = runCgi(sb, request);
        EXPECT_EQ(r.exitStatus, 0) << action;
        EXPECT_THAT(r.out, Not(HasSubstr("success"))) << action;
        EXPECT_THAT(r.out, Not(HasSubstr("text/plain"))) << action;
    }
    EXPECT_EQ(sb.snapshot(), before);
    EXPECT_EQ(sb.restartCount(), 0);
}

TEST(CgiDispatch, JsonDocumentRequestIsRefusedWithoutRunningAHandler)
{
    Sandbox sb;
    sb.installRestartRecorder();
    putSubnet(sb, kEth00, true);
    auto before = filesOf(sb);

    for (const char *action : {"disableServer", "loadGlobal"}) {
        CgiRequest request;
        request.contentType = "application/json";
        request.rawBody = std::string("{\"action\": \"") + action + "\", \"iftype\": \"eth0\"}";
        request.query = {{"action", action}, {"iftype", "eth0"}};
        CgiResult r = runCgi(sb, request);
        EXPECT_EQ(r.exitStatus, 0);
        expectOnlySuccess(r, false);
        EXPECT_THAT(r.err, Not(HasSubstr(kNoMapping)));
    }
    EXPECT_EQ(filesOf(sb), before);
    EXPECT_EQ(sb.restartCount(), 0);
}

TEST(CgiDispatch, UnlistedMissingAndWronglyCasedActionsAreLoggedAndFail)
{
    Sandbox sb;
    sb.installRestartRecorder();
    for (const char *action : {"", "LoadGlobal", "APPLYDATA", "applydata ", "enumif", "nosuch"}) {
        CgiResult r = runAction(sb, action, {{"iftype", "eth0"}});
        EXPECT_EQ(r.exitStatus, 0) << action;
        expectOnlySuccess(r, false);
        EXPECT_THAT(r.err, HasSubstr(kNoMapping)) << "[" << action << "]";
    }

    CgiRequest missing;
    missing.form = {{"iftype", "eth0"}};
    CgiResult r = runCgi(sb, missing);
    EXPECT_EQ(r.exitStatus, 0);
    expectOnlySuccess(r, false);
    EXPECT_THAT(r.err, HasSubstr(kNoMapping));
    EXPECT_EQ(sb.restartCount(), 0);
}

TEST(CgiDispatch, AnswerIsOneHeaderThenOneJsonBody)
{
    Sandbox sb;
    putSubnet(sb, kEth00, true);
    CgiResult r = runAction(sb, "loadGlobal", {{"iftype", "eth0"}});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_THAT(r.header, HasSubstr("text/plain; charset=\"UTF-8\""));
    ASSERT_TRUE(r.bodyParsed) << r.out;
    EXPECT_EQ(r.body["success"], Json::Value(true));
    size_t first = r.out.find("text/plain");
    EXPECT_EQ(r.out.find("text/plain", first + 1), std::string::npos);
    EXPECT_EQ(r.out.find("\"success\""), r.out.rfind("\"success\""));
}

// Every action of the table, run over an empty root: only the changing
// actions and "restartService" restart the service, also when they fail.
TEST(CgiDispatch, OnlyChangingActionsRestartTheServiceWhateverTheirResult)
{
    Sandbox sb;
    sb.installRestartRecorder();
    sb.addInterface("eth0", 2);
    const std::pair<const char *, bool> actions[] = {
        {"applydata", true},       {"disableServer", true}, {"loadGlobal", false},
        {"getIfData", false},      {"loadStatic", false},   {"loadClientList", false},
        {"loadpxesubnet", false},  {"applypxesubnet", true}, {"enumIF", false},
        {"getEnablePXEConfig", false}, {"restartService", true}, {"loadAccess", false},
        {"applyAccess", true},         {"wakeClient", false},
    };
    int expected = 0;
    for (const auto &action : actions) {
        CgiResult r = runAction(sb, action.first, {{"iftype", "eth0"}, {"if_name", "eth0"}});
        EXPECT_EQ(r.exitStatus, 0) << action.first;
        ASSERT_TRUE(r.bodyParsed) << action.first << ": " << r.out;
        EXPECT_TRUE(r.body.isMember("success")) << action.first;
        EXPECT_THAT(r.err, Not(HasSubstr(kNoMapping))) << action.first;
        expected += action.second ? 1 : 0;
        EXPECT_EQ(sb.restartCount(), expected) << action.first;
    }
    std::string restarts;
    for (int i = 0; i < expected; ++i)
        restarts += "nat-restart-dhcp\n";
    EXPECT_EQ(sb.read("restart.log"), restarts);

    // applypxesubnet enabling into the access point's subnet fails, and the
    // service is still restarted.
    putAccessPoint(sb);
    CgiResult r = runAction(sb, "applypxesubnet",
                            {{"pxe_interface", "eth0"}, {"pxe_enable", "true"},
                             {"pxe_start_ip", "192.168.100.60"}, {"pxe_end_ip", "192.168.100.70"},
                             {"pxe_netmask", "255.255.255.0"}, {"pxe_gateway", "192.168.100.1"},
                             {"pxe_dns", "192.168.100.1"}});
    EXPECT_EQ(r.body["success"], Json::Value(false)) << r.out;
    EXPECT_EQ(sb.restartCount(), expected + 1);
}

TEST(CgiDispatch, FailingRestartScriptDoesNotChangeTheAnswer)
{
    Sandbox sb;
    sb.installRestartRecorder();
    sb.write("restart.status", "1\n");
    putSubnet(sb, kEth00, true);
    CgiResult r = runAction(sb, "disableServer", {{"iftype", "eth0"}});
    EXPECT_EQ(r.exitStatus, 0);
    expectOnlySuccess(r, true);
    EXPECT_EQ(sb.restartCount(), 1);
}

// "success" of "applydata" is the static step's result combined with the
// switch-off of the interface when the request turned its service off.
TEST(CgiDispatch, ApplyDataSuccessCombinesStaticStepAndSwitchOff)
{
    Sandbox sb;
    sb.installRestartRecorder();

    // Switched off, empty table, no PXE subnet: nothing left to switch off.
    CgiResult r = runAction(sb, "applydata",
                            {{"dataArray", toJsonText(globals("eth0", false, "60"))},
                             {"subnetData", "[]"}});
    EXPECT_EQ(r.body["success"], Json::Value(false)) << r.out;
    EXPECT_EQ(r.body["isSameApSubnet"], Json::Value(false)) << r.out;

    // Switched off without an interface name: the switch-off has nothing to
    // look at and the request still succeeds.
    Json::Value noIf = globals("eth0", false, "60");
    noIf.removeMember("iftype");
    r = runAction(sb, "applydata", {{"dataArray", toJsonText(noIf)}, {"subnetData", "[]"}});
    EXPECT_EQ(r.body["success"], Json::Value(true)) << r.out;

    // No parameters at all: every step falls back, the service counts as
    // switched off for an unnamed interface, and the request succeeds.
    r = runAction(sb, "applydata");
    EXPECT_EQ(r.body["success"], Json::Value(true)) << r.out;
    EXPECT_EQ(r.body["isSameApSubnet"], Json::Value(true)) << r.out;
    EXPECT_THAT(r.err, HasSubstr("Error: parsing error, reason = "));

    // Switched on: success whatever the subnet step did.
    r = runAction(sb, "applydata",
                  {{"dataArray", toJsonText(globals("eth0", true, "60"))}, {"subnetData", "{"}});
    EXPECT_EQ(r.body["success"], Json::Value(true)) << r.out;
    EXPECT_EQ(r.body["isSameApSubnet"], Json::Value(true)) << r.out;
    EXPECT_EQ(sb.restartCount(), 4);
}


// Which requests run at all: changing actions by POST only, and no request
// that a browser sends for another origin. A refused request runs no handler,
// restarts nothing, writes nothing and says why.
TEST(CgiDispatch, RequestsFromAnotherOriginOrChangingByGetAreRefusedBeforeAnythingRuns)
{
    const char *const kWrite = "disableServer";
    const char *const kRead = "loadGlobal";
    const char kHost[] = "192.168.1.2:8080";
    const char kOwn[] = "http://192.168.1.2:8080";
    const char kEvil[] = "http://evil.example";
    static const char kForm[] = "application/x-www-form-urlencoded";
    // Where a POST's parameters go (a GET's go into the query string).
    enum Where { kInBody, kInQuery, kActionInQuery };
    // The request headers (NULL: not sent) and further variables.
    struct Case {
        bool accepted;
        const char *method;
        const char *action;
        const char *host;
        const char *site;    // Sec-Fetch-Site
        const char *origin;  // Origin
        const char *referer; // Referer
        Params more;
        Where where = kInBody;
        const char *type = kForm; // CONTENT_TYPE of a POST
    };
    static char ownName[256] = "";
    gethostname(ownName, sizeof ownName - 8);
    static const std::string ownLocal = std::string(ownName) + ".local:8080";
    const Case cases[] = {
        // Not a browser (curl, scripts): only the method counts.
        {true, "POST", kWrite, kHost, NULL, NULL, NULL, {}},
        {false, "GET", kWrite, kHost, NULL, NULL, NULL, {}},
        {false, "GET", "applydata", NULL, NULL, NULL, NULL, {}},
        {false, "GET", "applypxesubnet", NULL, NULL, NULL, NULL, {}},
        {false, "PUT", kWrite, NULL, NULL, NULL, NULL, {}},
        {true, "GET", kRead, NULL, NULL, NULL, NULL, {}},
        // Sec-Fetch-Site decides first.
        {true, "POST", kWrite, kHost, "same-origin", kEvil, NULL, {}},
        {true, "POST", kWrite, kHost, "none", NULL, NULL, {}},
        {false, "POST", kWrite, kHost, "cross-site", kOwn, NULL, {}},
        {false, "POST", kWrite, kHost, "same-site", NULL, NULL, {}},
        {false, "GET", kRead, kHost, "cross-site", NULL, NULL, {}},
        {false, "GET", kWrite, kHost, "same-origin", NULL, NULL, {}},
        // Then Origin, against the scheme and the Host of the request.
        {true, "POST", kWrite, kHost, NULL, kOwn, "http://evil.example/", {}},
        {false, "POST", kWrite, kHost, NULL, kEvil, NULL, {}},
        {false, "GET", kRead, kHost, NULL, kEvil, NULL, {}},
        {false, "POST", kWrite, kHost, NULL, "null", NULL, {}},
        {false, "POST", kWrite, kHost, NULL, "http://192.168.1.2:8081", NULL, {}},
        {false, "POST", kWrite, kHost, NULL, "https://192.168.1.2:8080", NULL, {}},
        {false, "POST", kWrite, NULL, NULL, kOwn, NULL, {}},
        {true, "POST", kWrite, "NAS.lan", NULL, "https://nas.lan:443", NULL, {{"HTTPS", "on"}}},
        {false, "POST", kWrite, "nas.lan", NULL, "http://nas.lan", NULL, {{"HTTPS", "on"}}},
        // Behind a reverse proxy: the origins the web server allows besides.
        {true, "POST", kWrite, "127.0.0.1:8080", NULL, "https://nas.example.com", NULL,
         {{"ORVATH_ALLOWED_ORIGINS", "https://other.example, https://nas.example.com"}}},
        {false, "POST", kWrite, "127.0.0.1:8080", NULL, "https://nas.example.com.evil.example",
         NULL, {{"ORVATH_ALLOWED_ORIGINS", "https://nas.example.com"}}},
        // Last, the origin of the Referer.
        {true, "POST", kWrite, kHost, NULL, NULL, "http://192.168.1.2:8080/#x", {}},
        {false, "POST", kWrite, kHost, NULL, NULL, "http://x.example/?http://192.168.1.2:8080/", {}},
        {false, "POST", kWrite, kHost, NULL, NULL, "http://192.168.1.2:8080@evil.example/", {}},
        {false, "POST", kWrite, kHost, NULL, NULL, "192.168.1.2:8080", {}},
        // The Host must name this machine: an address of SERVER_ADDR or of an
        // interface, its own names, or one of ORVATH_ALLOWED_HOSTS (here
        // "192.168.1.2, nas.lan" unless the case says otherwise). A page
        // whose name was made to resolve to the appliance brings its own
        // name as Host, and an Origin to match it.
        {false, "POST", kWrite, "rebind.attacker.example", NULL, NULL, NULL, {}},
        {false, "POST", kWrite, "rebind.attacker.example:8080", NULL,
         "http://rebind.attacker.example:8080", NULL, {}},
        {false, "GET", kRead, "rebind.attacker.example", "same-origin", NULL, NULL, {}},
        {false, "POST", kWrite, "evil.example", NULL, NULL, NULL, {{"SERVER_NAME", "evil.example"}}},
        {false, "POST", kWrite, "nas.lan.evil.example", NULL, NULL, NULL, {}},
        {true, "POST", kWrite, "10.9.8.7:8080", NULL, "http://10.9.8.7:8080", NULL,
         {{"SERVER_ADDR", "10.9.8.7"}}},
        {true, "POST", kWrite, "[2001:DB8::5]:8080", NULL, NULL, NULL,
         {{"SERVER_ADDR", "2001:db8::5"}}},
        {false, "POST", kWrite, "[2001:db8::6]", NULL, NULL, NULL, {{"SERVER_ADDR", "2001:db8::5"}}},
        {true, "GET", kRead, "LocalHost.:8080", NULL, NULL, NULL, {}},
        {true, "GET", kRead, ownName, NULL, NULL, NULL, {}},
        {true, "GET", kRead, ownLocal.c_str(), NULL, NULL, NULL, {}},
        {true, "POST", kWrite, "router.example", NULL, NULL, NULL,
         {{"ORVATH_ALLOWED_HOSTS", "nas.lan,router.example"}}},
        // A changing action takes every parameter from a form body; reading
        // actions take them from the query string as well.
        // (A body of another type is not read: what it holds is no action.)
        {false, "POST", kWrite, kHost, NULL, NULL, NULL, {}, kInQuery, "text/plain"},
        {false, "POST", kWrite, kHost, NULL, NULL, NULL, {}, kActionInQuery,
         "multipart/form-data; boundary=b"},
        {false, "POST", kWrite, kHost, NULL, NULL, NULL, {}, kInQuery},
        {false, "POST", kWrite, kHost, NULL, NULL, NULL, {}, kActionInQuery},
        {false, "POST", kWrite, kHost, NULL, NULL, NULL, {}, kInBody, ""},
        {true, "POST", kWrite, kHost, NULL, NULL, NULL, {}, kInBody,
         "Application/X-WWW-Form-Urlencoded; charset=UTF-8"},
        {true, "POST", kRead, kHost, NULL, NULL, NULL, {}, kInQuery, "text/plain"},
    };

    Sandbox sb;
    sb.installRestartRecorder();
    for (const Case &c : cases) {
        putSubnet(sb, kEth00, true);
        auto before = sb.snapshot();
        int restarts = sb.restartCount();
        CgiRequest request;
        request.method = c.method;
        request.contentType = c.type;
        const Params params = {{"action", c.action}, {"iftype", "eth0"}};
        if (c.where == kInQuery || request.method != "POST") {
            request.query = params;
        } else if (c.where == kActionInQuery) {
            request.query = {params[0]};
            request.form = {params[1]};
        } else {
            request.form = params;
        }
        request.env = c.more;
        bool hostsGiven = false;
        for (const auto &variable : c.more)
            hostsGiven = hostsGiven || variable.first == "ORVATH_ALLOWED_HOSTS";
        if (!hostsGiven)
            request.env.push_back({"ORVATH_ALLOWED_HOSTS", "192.168.1.2, nas.lan"});
        const std::pair<const char *, const char *> headers[] = {
            {"HTTP_HOST", c.host},
            {"HTTP_SEC_FETCH_SITE", c.site},
            {"HTTP_ORIGIN", c.origin},
            {"HTTP_REFERER", c.referer},
        };
        std::string label = std::string(c.method) + " " + c.action;
        for (const auto &header : headers) {
            if (header.second)
                request.env.push_back({header.first, header.second});
        }
        for (const auto &variable : request.env)
            label += " " + variable.first + "=" + variable.second;
        label += std::string(" [") + c.type + "] query=" + std::to_string(request.query.size());

        CgiResult r = runCgi(sb, request);
        ASSERT_TRUE(r.bodyParsed) << label << ": " << r.out;
        if (c.accepted) {
            EXPECT_FALSE(r.body.isMember("error")) << label << ": " << r.out;
            EXPECT_EQ(r.body["success"], Json::Value(true)) << label << ": " << r.out;
            EXPECT_THAT(r.err, Not(HasSubstr("Request refused"))) << label;
            continue;
        }
        EXPECT_EQ(r.body["success"], Json::Value(false)) << label;
        EXPECT_THAT(r.body["error"].asString(), ::testing::StartsWith("request: ")) << label;
        EXPECT_THAT(r.err, HasSubstr("Request refused")) << label;
        EXPECT_EQ(sb.snapshot(), before) << label;
        EXPECT_EQ(sb.restartCount(), restarts) << label;
    }
}

// A body that is not read is told, not taken for a request without
// parameters.
TEST(CgiDispatch, UnreadBodiesAreRefusedWithTheReason)
{
    const struct {
        const char *type;
        std::string body;
        const char *error;
    } cases[] = {
        {"application/x-www-form-urlencoded", "action=loadStatic&x=" + std::string(1 << 20, 'a'),
         "request: the body is larger than 1 MiB"},
        {"text/plain", "action=loadStatic", "request: a body of type text/plain is not read"},
        {"multipart/form-data; boundary=x", "--x\r\n\r\nloadStatic\r\n--x--\r\n",
         "request: a body of type multipart/form-data is not read"},
    };
    Sandbox sb;
    for (const auto &c : cases) {
        CgiRequest request;
        request.contentType = c.type;
        request.rawBody = c.body;
        CgiResult r = runCgi(sb, request);
        EXPECT_EQ(r.body["error"], Json::Value(c.error)) << r.out;
        EXPECT_EQ(r.errorInfo["errorKind"], Json::Value("invalid")) << r.out;
        EXPECT_EQ(r.body["success"], Json::Value(false)) << r.out;
    }
}

TEST(CgiDispatch, RestartOutcomeIsAnsweredAndKeptForTheStatus)
{
    Sandbox sb;
    sb.addInterface("eth0", 2);
    putSubnet(sb, kEth00, true);
    CgiResult r = runAction(sb, "getServiceStatus");
    EXPECT_EQ(r.body, parseJson(R"({"success": true, "running": false, "dnsOnly": false,
        "enabledSubnets": {"eth0": 1}, "lastRestart": null, "apSubnet": null})"))
        << r.out;

    struct Case {
        const char *script; // body of the start-up script; NULL: there is none
        const char *error;  // NULL: restarted
    } cases[] = {
        {"echo checked; exit 0", nullptr},
        // The last three lines of what it said, on either stream.
        {"echo one >&2; echo two; echo three >&2; echo >&2; echo 'dnsmasq: bad dhcp-range' >&2; "
         "exit 1",
         "exit status 1: two\nthree\ndnsmasq: bad dhcp-range"},
        {"echo going >&2; kill -TERM $$", "killed by signal 15: going"},
        {nullptr, "could not be started (exit status 127)"},
        // Killed with what it started when its time is up.
        {"echo slow >&2; sleep 60 & sleep 60", "did not finish within 2 s: slow"},
    };
    // As on a fresh installation: the package's directory is made for it.
    sb.remove("var/packages/Orvath/target/etc");
    for (const Case &c : cases) {
        if (c.script)
            sb.write("etc/rc.network", std::string("#!/bin/sh\n") + c.script + "\n", 0755);
        else
            sb.remove("etc/rc.network");
        CgiRequest disable;
        disable.form = {{"action", "disableServer"}, {"iftype", "eth0"}};
        disable.env = {{"ORVATH_RESTART_TIMEOUT", "2"}};
        r = runCgi(sb, disable);
        EXPECT_EQ(r.body["success"], Json::Value(true)) << r.out;
        EXPECT_EQ(r.service["serviceRestarted"], Json::Value(c.error == nullptr)) << r.out;
        EXPECT_EQ(r.service["serviceError"], c.error ? Json::Value(c.error) : Json::Value())
            << r.out;

        Json::Value last = runAction(sb, "getServiceStatus").body["lastRestart"];
        EXPECT_EQ(last["restarted"], Json::Value(c.error == nullptr)) << last;
        EXPECT_EQ(last["serviceError"], c.error ? Json::Value(c.error) : Json::Value()) << last;
        EXPECT_NEAR(last["time"].asDouble(), (double)time(nullptr), 5) << last;
    }
    EXPECT_EQ(runAction(sb, "getServiceStatus").body["enabledSubnets"]["eth0"], Json::Value(0));
}

} // namespace
