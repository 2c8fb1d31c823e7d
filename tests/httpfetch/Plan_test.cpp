// What httpfetch makes of its options before any socket: the request's
// method, URL, headers and body, the client's configuration, and where the
// body goes.
#include "Plan.hpp"

#include "support/ExpectThrowMessage.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using httpfetch::makePlan;
using httpfetch::parseOptions;
using httpfetch::Plan;
using httpfetch::UsageError;

namespace {

const std::string url = "http://127.0.0.1:1/dir/name.bin";

class HttpfetchPlan : public ::testing::Test {
protected:
    HttpfetchPlan() { std::filesystem::create_directories(directory); }
    ~HttpfetchPlan() override { std::filesystem::remove_all(directory); }

    std::string write(const std::string& name, const std::string& content) const
    {
        std::ofstream(directory / name, std::ios::binary) << content;
        return (directory / name).string();
    }

    Plan plan(std::vector<std::string> arguments, const std::string& input = "") const
    {
        arguments.push_back(url);
        std::istringstream standardInput(input);
        return makePlan(parseOptions(arguments), standardInput, 0);
    }

    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("httpfetch_plan_" + std::to_string(::getpid()));
};

} // namespace

TEST_F(HttpfetchPlan, BuildsTheBodyOfTheDataOptionsAsCurlDoes)
{
    const auto lines = write("lines", "x\r\ny\n");
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string body;
    } rows[] = {
        {{"-d", "a=1", "-d", "@" + lines, "--data-raw", "@raw"}, "", "a=1&xy&@raw"},
        {{"-d", "@-"}, "from\nstdin", "fromstdin"},
        {{"--data-binary", "@" + lines}, "", "x\r\ny\n"},
        {{"--data-urlencode", "a b&", "--data-urlencode", "=c=d", "--data-urlencode", "n=e f"},
         "",
         "a%20b%26&c%3Dd&n=e%20f"},
        {{"--data-urlencode", "@" + lines, "--data-urlencode", "n@-"}, "é", "x%0D%0Ay%0A&n=%C3%A9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        auto made = plan(row.arguments, row.input);
        EXPECT_EQ(made.request.getHttpMethod(), foundation::httpclient_core::HttpMethod::POST);
        EXPECT_EQ(made.request.getHeaderValue("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(made.request.getHeaderValue("Content-Length"), std::to_string(row.body.size()));
        EXPECT_EQ(made.request.getRequestBodyString(), row.body);
    }
}

TEST_F(HttpfetchPlan, PutsDataIntoTheQueryWithGAndAddsRemovesOrEmptiesHeadersWithH)
{
    auto query = plan({"-G", "-d", "a=1", "-d", "b=2", "--query-param", "k=v w"});
    EXPECT_EQ(query.request.getHttpMethod(), foundation::httpclient_core::HttpMethod::GET);
    EXPECT_EQ(query.request.getURL().toAsciiString(), url + "?a=1&b=2&k=v%20w");
    EXPECT_FALSE(query.request.hasRequestBody());

    auto headers = plan({"-d", "x", "-H", "Content-Type:", "-H", "X-Empty;", "-H", "X-A:  one ", "-H", "X-Gone: 1",
                         "-H", "X-Gone:", "-u", "me:pw", "-e", "http://from/", "-b", "a=1; b=2"});
    const auto fields = headers.request.getHeaders();
    EXPECT_FALSE(headers.request.hasHeader("Content-Type"));
    EXPECT_FALSE(headers.request.hasHeader("X-Gone"));
    EXPECT_TRUE(headers.request.hasHeader("X-Empty"));
    EXPECT_EQ(headers.request.getHeaderValue("X-Empty"), "");
    EXPECT_EQ(headers.request.getHeaderValue("X-A"), "one");
    EXPECT_EQ(headers.request.getHeaderValue("Authorization"), "Basic bWU6cHc=");
    EXPECT_EQ(headers.request.getHeaderValue("Referer"), "http://from/");
    EXPECT_EQ(headers.request.getHeaderValue("Cookie"), "a=1; b=2");

    auto typed = plan({"-d", "{}", "-H", "Content-Type: application/json"});
    EXPECT_EQ(typed.request.getHeaderValue("Content-Type"), "application/json");
}

TEST_F(HttpfetchPlan, SendsFFieldsAndFilesAsAMultipartFormOfExactLength)
{
    const auto path = write("up.txt", "file body");
    auto made =
        plan({"-F", "name=John", "-F", "text=<" + path, "-F", "up=@" + path + ";type=text/plain;filename=a\".txt"});
    const auto type = made.request.getHeaderValue("Content-Type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0U);
    const auto boundary = type.substr(type.find('=') + 1);
    const auto body = made.request.getRequestBodyString();
    EXPECT_EQ(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nJohn\r\n--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\nfile body\r\n--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a%22.txt\"\r\n"
                        "Content-Type: text/plain\r\n\r\nfile body\r\n--" +
                        boundary + "--\r\n");
    EXPECT_EQ(made.request.getHeaderValue("Content-Length"), std::to_string(body.size()));
}

TEST_F(HttpfetchPlan, ConfiguresTheClientAndTheOutput)
{
    const auto partial = write("partial", "12345");
    auto made = plan({"-I", "--connect-timeout", "0.25", "-m", "1.5", "--compressed", "--no-redirects", "--max-redirs",
                      "2", "-x", "127.0.0.1:3128", "-U", "p q:w@", "-C", "-", "-o", partial});
    EXPECT_EQ(made.request.getHttpMethod(), foundation::httpclient_core::HttpMethod::HEAD);
    EXPECT_EQ(made.configuration.connectTimeout(), 250);
    EXPECT_EQ(made.configuration.requestTimeout(), 1500);
    EXPECT_TRUE(made.configuration.acceptCompressed());
    EXPECT_FALSE(made.configuration.followRedirects());
    EXPECT_EQ(made.configuration.maxRedirects(), 2);
    EXPECT_EQ(made.configuration.proxy(), "http://p%20q:w%40@127.0.0.1:3128");
    EXPECT_EQ(made.request.getHeaderValue("Range"), "bytes=5-");
    EXPECT_EQ(made.output.resumeFrom, 5);
    EXPECT_TRUE(made.output.headersOnly);

    EXPECT_EQ(plan({"-O"}).output.file, std::filesystem::path("name.bin"));
    EXPECT_EQ(plan({"-o", "-"}).output.file, std::nullopt);
}

TEST_F(HttpfetchPlan, RejectsWhatCannotBeSent)
{
    const auto missing = (directory / "missing").string();
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } rows[] = {
        {{"-H", "No Colon"}, "-H takes 'Name: value', 'Name:' or 'Name;', not 'No Colon'"},
        {{"-H", "Bad Name: x"}, "-H takes 'Name: value', 'Name:' or 'Name;', not 'Bad Name: x'"},
        {{"-d", "@" + missing}, "cannot read '" + missing + "'"},
        {{"-F", "novalue"}, "-F takes NAME=VALUE, NAME=<FILE or NAME=@FILE[;type=TYPE][;filename=NAME], not 'novalue'"},
        {{"-F", "f=@" + missing}, "Cannot read file <" + missing + ">"},
        {{"-X", "FETCH"}, "unknown method 'FETCH' (GET, POST, PUT, DELETE, PATCH or HEAD)"},
        {{"-C", "-"}, "-C - and --resume need -o FILE or -O"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_THROW_MSG(plan(row.arguments), UsageError, "httpfetch: " + row.message);
    }
    std::istringstream none;
    EXPECT_THROW_MSG(makePlan(parseOptions({"-O", "http://127.0.0.1:1/"}), none, 0), UsageError,
                     "httpfetch: -O needs a URL that ends in a file name, not 'http://127.0.0.1:1/'");
}
