// Reads a JSON array of typed addresses on stdin and answers, for each, what Node's WHATWG `URL`
// makes of it: the base-address verdict and the parsed facts; or, given "targets", the path and
// query of each request target. Run by url_differential_test.
import { readFileSync } from 'node:fs';

const WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

function judge(typed) {
  const t = typed.replace(WHITE_SPACE, '');
  let u;
  try {
    u = new URL(t);
  } catch {
    return { verdict: 'invalid' };
  }
  const beforeFragment = u.href.split('#')[0];
  const facts = {
    scheme: u.protocol.slice(0, -1),
    host: u.href.startsWith(u.protocol + '//') ? u.hostname : null,
    port: u.port,
    query: beforeFragment.includes('?'),
    fragment: u.href.includes('#'),
  };
  let verdict = 'ok';
  if ((facts.scheme !== 'http' && facts.scheme !== 'https') || facts.host === null) verdict = 'scheme';
  else if (facts.query || facts.fragment) verdict = 'query';
  const out = { verdict, facts };
  if (verdict === 'ok') out.result = t.replace(/\/+$/, '');
  return out;
}

// A request target as the sign-in's listener reads it: appended to "http://127.0.0.1".
function target(text) {
  let u;
  try {
    u = new URL(`http://127.0.0.1${text}`);
  } catch {
    return 'invalid';
  }
  const beforeFragment = u.href.split('#')[0];
  return { path: u.pathname, query: beforeFragment.includes('?') ? u.search.slice(1) : null };
}

const inputs = JSON.parse(readFileSync(0, 'utf8'));
const judgeAll = process.argv[2] === 'targets' ? target : judge;
process.stdout.write(JSON.stringify(inputs.map(judgeAll)));
