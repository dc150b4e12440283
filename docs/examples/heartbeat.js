// A Node client of zqmon's heartbeat pipe (docs/heartbeat.md): registers
// NAME with DEADLINE seconds and kicks every EVERY seconds, each message
// after the last one's answer; exit 4 when refused, 3 when the pipe goes.
//   node heartbeat.js NAME DEADLINE EVERY
const net = require("net");
const [name = "node-app", deadline = "10", every = "3"] = process.argv.slice(2);

const pipe = net.connect("\\\\.\\pipe\\zqmon-heartbeat");
pipe.setEncoding("ascii");
pipe.on("connect", () => pipe.write(`hello ${name} ${deadline}`));
pipe.on("data", (answer) => {
    if (!answer.startsWith("ok")) {
        console.error(`zqmon: ${answer.trim()}`);
        process.exit(4);
    }
    setTimeout(() => pipe.write("kick"), Number(every) * 1000);
});
pipe.on("error", (e) => {
    console.error(`\\\\.\\pipe\\zqmon-heartbeat: ${e.message}`);
    process.exit(3);
});
pipe.on("close", () => process.exit(3));
process.on("SIGINT", () => pipe.end("goodbye", () => process.exit(0)));
