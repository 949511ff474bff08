// The built-in server of the launch benchmark: listens, reports ready at
// once and answers every request with page.html beside this file, which the
// benchmark writes. Ends on "stop", at the end of its input or on SIGTERM.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import readline from 'node:readline';

const page = readFileSync(new URL('page.html', import.meta.url));
const env = process.env;
// The run's mark travels in the address, so the page's report names its run.
const query = env.BENCH_RUN ? `?lauf=${encodeURIComponent(env.BENCH_RUN)}` : '';

const server = http.createServer((request, response) => {
  response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
  response.end(page);
});
server.listen(Number(env.KV_PORT || 0), env.HOST || '127.0.0.1', () => {
  process.stdout.write(`KV_READY http://127.0.0.1:${server.address().port}/${query}\n`);
});

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => line === 'stop' && process.exit(0));
input.on('close', () => process.exit(0));
process.on('SIGTERM', () => process.exit(0));
