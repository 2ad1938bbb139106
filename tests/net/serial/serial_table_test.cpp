// The serial library's command and constant tables, and how a script and the
// program reach them: letter case, the applet version, and the ports the
// program leaves open at its end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "asm/qvapplet.h"
#include "libs/serial/lib_serial.h"
#include "quorvanta/error_codes.h"
#include "serial_fixture.h"
#include "support/command_table.h"

namespace {

// The tests pin the serial library's two tables against literal copies, then reach the same
// library by two routes. The SerialTest cases call commands inside the test process through the
// command-call helper. The SerialProgramTest cases join assembler text from call(), turn it into
// an applet with applet(), write it to the temporary directory and run the player on it. What the
// player did is judged from its output and from stty's view of the link `a`.
const std::vector<std::string> kOrder = {
    "OpenSerialPort", "CloseSerialPort", "ReadSerialData",   "WriteSerialData", "FlushSerialPort", "SetBaudRate",
    "SetStopBits",    "SetDataBits",     "SetParity",        "SetFlowControl",  "SetDTR",          "SetRTS",
    "GetBaudRate",    "GetStopBits",     "GetDataBits",      "GetParity",       "GetFlowControl",  "GetDTR",
    "GetRTS",         "PollSerialQueue", "ClearSerialQueue",
};

// Values do not follow the order of the speeds: BAUD_600 is 9 and BAUD_1200 is 10, yet both stand
// between BAUD_300 (0) and BAUD_2400 (1). The comparison covers position as well as value.
const std::vector<std::pair<std::string, double>> kConstants = {
    {"BAUD_300", 0},    {"BAUD_600", 9},      {"BAUD_1200", 10},    {"BAUD_2400", 1},  {"BAUD_4800", 2},
    {"BAUD_9600", 3},   {"BAUD_19200", 4},    {"BAUD_38400", 5},    {"BAUD_57600", 6}, {"BAUD_115200", 7},
    {"BAUD_460800", 8}, {"DATA_5", 0},        {"DATA_6", 1},        {"DATA_7", 2},     {"DATA_8", 3},
    {"PARITY_NONE", 0}, {"PARITY_ODD", 1},    {"PARITY_EVEN", 2},   {"STOP_1", 0},     {"STOP_2", 1},
    {"FLOW_OFF", 0},    {"FLOW_HARDWARE", 1}, {"FLOW_XON_XOFF", 2}, {"DTR_OFF", 0},    {"DTR_ON", 1},
    {"RTS_OFF", 0},     {"RTS_ON", 1},
};

TEST(SerialTables, CommandsStandInTheLibraryOrder) { EXPECT_EQ(qv_table_names(lib_serial_commands), kOrder); }

TEST(SerialTables, ConstantsHaveTheirValuesInOrder) {
  std::vector<std::pair<std::string, double>> table;
  // The table has no length; an entry with a null name ends it.
  for (const qvConstantEntry *e = lib_serial_constants; e->name != nullptr; e++) {
    EXPECT_EQ(e->str, nullptr) << e->name;
    table.emplace_back(e->name, e->num);
  }
  EXPECT_EQ(table, kConstants);
}

TEST_F(SerialTest, RegisteredCommandsAnswerInAnyLetterCase) {
  for (const auto &[name, value] : kConstants) EXPECT_EQ(constant(name.c_str()), value) << name;
  ASSERT_EQ(cc.call("openserialport", 1, a).code, 0);
  // The port was opened without settings, so these are the defaults: 3 is BAUD_9600 here and
  // DATA_8 in the next call.
  EXPECT_EQ(cc.call("GETBAUDRATE", 1).num(0), 3);
  EXPECT_EQ(cc.call("getDataBits", 1).num(0), 3);
  EXPECT_EQ(cc.call("CLOSESERIALPORT", 1).code, 0);
}

// An applet of the given version whose main chunk is `body`.
std::string applet(const std::string &version, const std::string &body) {
  std::vector<uint8_t> bytes;
  bool is_applet = false;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_EQ(
      qvasm_assemble_applet(".applet version=" + version + "\n.display 1 flags=0x800\n" + body + "\nRETURN r0 1\n",
                            bytes, &is_applet, &error),
      0)
      << error;
  return std::string(bytes.begin(), bytes.end());
}

// Constants come in assembler form, k1 for a number and k"..." for a string, and fill the
// registers from r1 up. The CALL operand is the argument count plus one: two constants load r1 and
// r2 and give "CALL r0 3 1".
std::string call(const std::string &command, const std::vector<std::string> &constants) {
  std::string text = "GETGLOBAL r0 k\"" + command + "\"\n";
  for (size_t i = 0; i < constants.size(); i++) text += "LOADK r" + std::to_string(i + 1) + " " + constants[i] + "\n";
  return text + "CALL r0 " + std::to_string(constants.size() + 1) + " 1\n";
}

class SerialProgramTest : public SerialTest {
 protected:
  qvProcessResult run(const std::string &version, const std::string &body) {
    const std::string path = tmp.write("app.qva", applet(version, body));
    qvProcessOptions options;
    options.no_display = true;
    return qv_run_process({QV_PLAYER, path, "-QUIET", "-PRINTERROR", "-NOSOUND", "-NOMOUSEHOOK"}, options);
  }
};

TEST_F(SerialProgramTest, PortsLeftOpenGetTheirSettingsBackAtTheEnd) {
  const std::string before = stty_saved(a);
  // Sets BAUD_115200 (7), then prints what getbaudrate answers. Its result lands in r1, where
  // consoleprint expects its argument. No closeserialport follows, so the port is still open when
  // the applet ends.
  const std::string body = call("openserialport", {"k1", "k\"" + a + "\""}) + call("setbaudrate", {"k1", "k7"}) +
                           "GETGLOBAL r0 k\"consoleprint\"\nGETGLOBAL r1 k\"getbaudrate\"\nLOADK r2 k1\nCALL r1 2 2\n"
                           "CALL r0 2 1\n";
  qvProcessResult r = run("9.0", body);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "7\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stty_saved(a), before);
}

TEST_F(SerialProgramTest, AppletsBefore8NeedANewerCompiler) {
  qvProcessResult r = run("7.0", call("openserialport", {"k1", "k\"" + a + "\""}));
  EXPECT_NE((r.out + r.err).find("compiled by Quorvanta 8.0 or higher"), std::string::npos) << r.out << r.err;
  // 8.0 is the lowest accepted version, and the same body must then run without output.
  qvProcessResult ok = run("8.0", call("openserialport", {"k1", "k\"" + a + "\""}));
  EXPECT_EQ(ok.out + ok.err, "");
}

}  // namespace
