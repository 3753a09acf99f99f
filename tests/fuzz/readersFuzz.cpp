// The readers over arbitrary channel bytes, value by value against the reference model: any mix of
// lines, fields, end-of-file tests and lengths, any record length, and a refused read at any point.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "process.h"
#include "../shared/reference.h"
#include "services/channels.h"
#include "services/readers.h"

namespace {

enum Operation : uint8_t { line, field, endTest, length };
constexpr int maxOperations = 24;
// After the chosen operations, lines until the data runs out or this many have been read.
constexpr size_t closingLines = 32;

struct Input {
    int16_t recordLength;
    int failingRead;  // -1 none, 0 every read, N the Nth
    std::vector<Operation> operations;
    std::string file;
};

Input input;
std::vector<std::string> results;  // one per operation that returned

std::string resultOf(Operation operation, const std::string& value) {
    static const char* const names[] = {"line ", "field ", "end ", "length "};
    return names[operation] + value;
}

void readTheChannel() {
    openChannel("C:\\F", 1, input.recordLength, inputMode);
    for (size_t i = 0; i < input.operations.size() + closingLines; ++i) {
        const Operation operation = i < input.operations.size() ? input.operations[i] : line;
        std::string value;
        switch (operation) {
            case line: {
                const String read = readLine(1);
                value.assign(read.text().chars, read.size());
                break;
            }
            case field: {
                const String read = readStringField(1);
                value.assign(read.text().chars, read.size());
                break;
            }
            case endTest: value = std::to_string(endOfFile(1)); break;
            case length: value = std::to_string(channelLength(1)); break;
        }
        results.push_back(resultOf(operation, value));
    }
    endProgram();
}

// The results and the error the rules give for the input.
std::vector<std::string> predicted(int& error) {
    const size_t bufferSize = input.recordLength == -1 ? 512 : static_cast<size_t>(input.recordLength);
    reference::Channel channel(input.file, bufferSize, input.failingRead);
    std::vector<std::string> values;
    try {
        for (size_t i = 0; i < input.operations.size() + closingLines; ++i) {
            const Operation operation = i < input.operations.size() ? input.operations[i] : line;
            switch (operation) {
                case line: values.push_back(resultOf(operation, reference::readLine(channel))); break;
                case field: values.push_back(resultOf(operation, reference::readStringField(channel))); break;
                case endTest: values.push_back(resultOf(operation, std::to_string(channel.endOfFile()))); break;
                case length: values.push_back(resultOf(operation, std::to_string(channel.length()))); break;
            }
        }
    } catch (const reference::Failure& failure) {
        error = failure.error;
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    static const int16_t recordLengths[] = {-1, 512, 1, 2, 3, 7, 255, 4096};
    input.recordLength = recordLengths[provider.ConsumeIntegralInRange<size_t>(0, 7)];
    const int fault = provider.ConsumeIntegralInRange<int>(0, 7);
    input.failingRead = fault == 0 || fault > 5 ? -1 : fault == 5 ? 0 : fault;
    input.operations.clear();
    const int count = provider.ConsumeIntegralInRange<int>(0, maxOperations);
    for (int i = 0; i < count; ++i) input.operations.push_back(static_cast<Operation>(provider.ConsumeIntegralInRange<int>(0, 3)));
    const bool longLines = provider.ConsumeIntegralInRange<int>(0, 31) == 0;
    input.file = provider.ConsumeRemainingBytesAsString();
    // Repeated past the 32,766 bytes one read may collect, for the limit.
    if (longLines && !input.file.empty()) {
        while (input.file.size() < 33000) input.file += input.file;
    }

    ScriptedMachine dos;
    dos.handleInformation[1] = 0x0002;  // the report as bytes on standard output
    dos.files["C:\\F"] = input.file;
    if (input.failingRead >= 0) {
        // 0: every read refused.
        const bool everyRead = input.failingRead == 0;
        dos.faults.read = {everyRead ? 1 : input.failingRead, everyRead, dosError::accessDenied};
    }
    results.clear();
    if (runProcess(dos, &readTheChannel) != 0) abort();

    int error = 0;
    const std::vector<std::string> expected = predicted(error);
    for (size_t i = 0; i < expected.size() || i < results.size(); ++i) {
        expectSame(("result " + std::to_string(i + 1)).c_str(), i < expected.size() ? expected[i] : "(none)",
                   i < results.size() ? results[i] : "(none)");
    }
    const std::string report = error == 0 ? "" : reportTemplate(reference::errorText(error));
    if (!matchesTemplate(dos.standardOutput, report)) reportDifference("report", report, dos.standardOutput);
    if (dos.openHandleCount() != 0) abort();
    return 0;
}
