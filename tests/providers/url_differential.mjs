// Reads a JSON array of typed addresses on stdin and answers, for each, what Node's WHATWG `URL`
// makes of it: the base-address verdict and the parsed facts. Run by url_differential_test.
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

const inputs = JSON.parse(readFileSync(0, 'utf8'));
process.stdout.write(JSON.stringify(inputs.map(judge)));
