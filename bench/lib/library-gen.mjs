// A realistic library for the page benchmarks, the same for a given seed: prompts with titles of
// 3–8 words, 0–4 tags, a description, contents of 200–4,000 characters (templates with
// placeholders, lists, some text beyond ASCII), folders nested in levels, favourites and use.
//
// `generateLibrary` uses nothing outside its own body, so a benchmark can also run it inside the
// page: `${generateLibrary}` is its source (see `libraryGenSource`).

/**
 * @param {{ seed?: number, prompts?: number, folders?: number, levels?: number }} [options]
 * @returns {{ folders: object[], prompts: object[] }} rows shaped like the page's FolderRow and
 *   PromptRow, folders parents first
 */
export function generateLibrary({ seed = 1, prompts = 10_000, folders = 200, levels = 4 } = {}) {
  // mulberry32: small, fast and good enough to spread the shapes.
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
  const pick = (list) => list[Math.floor(random() * list.length)];
  const hex = (n) => Array.from({ length: n }, () => Math.floor(random() * 16).toString(16)).join('');
  const uuid = () => `${hex(8)}-${hex(4)}-4${hex(3)}-${pick(['8', '9', 'a', 'b'])}${hex(3)}-${hex(12)}`;

  // Words follow Zipf's law as in real text: a few very common words, a long tail of rare ones
  // (made-up words stand in for the tail of a real vocabulary).
  const COMMON = (
    'the a to of and for with in on your this that is are be as it by from or at each then only ' +
    'not if when all any use keep give write list one two three more most less than into about'
  ).split(' ');
  const DOMAIN = (
    'summarize article report invoice summary customer email reply draft review code change ' +
    'function test bug security release notes meeting agenda minutes translate rewrite tone ' +
    'formal friendly concise bullet points table json fields extract classify sentiment ' +
    'product launch marketing copy headline slogan blog outline chapter story character ' +
    'dialogue scene plot research paper abstract citation sources compare models answer ' +
    'question explain concept beginner expert step plan roadmap quarter budget forecast ' +
    'risk analysis contract clause legal policy privacy onboarding guide checklist support ' +
    'ticket escalation apology refund shipping order inventory supplier pricing strategy ' +
    'interview candidate feedback performance goals hiring job description résumé ' +
    'überprüfen données análisis naïve café recipe travel itinerary weekly daily standup'
  ).split(' ');
  const SYLLABLES = 'ka lo mi ne ru ta vo shi pen dar lix mor tu ga fel bri zan qu o e'.split(' ');
  const TAIL = Array.from({ length: 3000 }, () =>
    Array.from({ length: 2 + Math.floor(random() * 3) }, () => pick(SYLLABLES)).join(''),
  );
  const zipf = (list) => list[Math.min(list.length - 1, Math.floor(Math.pow(list.length + 1, random())) - 1)];
  // Topic words sit among the tail, so each is in some tenth of the contents, not in most.
  const TEXT_WORDS = [...COMMON, ...TAIL.slice(0, 300), ...DOMAIN, ...TAIL.slice(300)];
  const TITLE_WORDS = [...TAIL.slice(0, 60), ...DOMAIN, ...TAIL.slice(60)];
  const TAGS = (
    'writing code data example marketing email legal support research hr finance product ' +
    'sales translation summary review json ideas planning meeting blog social seo ops ' +
    'security testing docs onboarding customer internal draft Work work urgent archive'
  ).split(' ');
  const FOLDER_NAMES = (
    'Clients Projects Archive Drafts Templates Marketing Engineering Legal Support Research ' +
    'Personal Team Q1 Q2 Q3 Q4 Ideas Blog Newsletters Sales Hiring Finance Ops Reviews Notes ' +
    'Experiments Évaluations Daily Weekly Reports'
  ).split(' ');

  const words = (n, from = TEXT_WORDS) => Array.from({ length: n }, () => zipf(from)).join(' ');
  const sentence = (lo, hi) => {
    const s = words(between(lo, hi));
    return s[0].toUpperCase() + s.slice(1) + '.';
  };
  const title = () => {
    const s = words(between(3, 8), TITLE_WORDS);
    return s[0].toUpperCase() + s.slice(1);
  };
  // A template: an instruction, rules as a list, an input section with placeholders.
  const content = () => {
    const target = between(200, 4000);
    const vars = ['text', 'audience', 'tone', 'language', 'code', 'fields', 'product', 'count'];
    const parts = [`${sentence(6, 14)} Use {{${pick(vars)}}} as the input.`, ''];
    let length = parts[0].length;
    while (length < target) {
      const line = random() < 0.6 ? `- ${sentence(5, 16)}` : random() < 0.5 ? '' : `{{${pick(vars)}}}`;
      parts.push(line);
      length += line.length + 1;
    }
    return parts.join('\n').slice(0, target).trimEnd().padEnd(200, '.');
  };

  const base = Date.parse('2024-06-01T00:00:00.000Z');
  const span = 600 * 86_400_000;
  const stamp = () => new Date(base + Math.floor(random() * span)).toISOString();

  // Folders level by level, each below a folder of the level above.
  const folderRows = [];
  const perLevel = [];
  let left = folders;
  for (let level = 0; level < levels; level++) {
    // Each level gets a little more than the one above; the last takes what is left.
    const share = level === levels - 1 ? left : Math.max(1, Math.round((folders * (level + 1)) / ((levels * (levels + 1)) / 2)));
    const count = Math.min(left, share);
    left -= count;
    const rows = [];
    for (let i = 0; i < count; i++) {
      const parent = level === 0 ? null : pick(perLevel[level - 1]).id;
      const at = stamp();
      rows.push({ id: uuid(), name: `${pick(FOLDER_NAMES)} ${between(1, 99)}`, parent_id: parent, created_at: at });
    }
    perLevel.push(rows);
    folderRows.push(...rows);
  }

  const promptRows = [];
  for (let i = 0; i < prompts; i++) {
    const created = stamp();
    const updated = random() < 0.3 ? created : stamp();
    const used = random() < 0.5;
    const tagCount = between(0, 4);
    const tags = [];
    while (tags.length < tagCount) {
      const tag = pick(TAGS);
      if (!tags.includes(tag)) tags.push(tag);
    }
    promptRows.push({
      id: uuid(),
      title: title(),
      content: content(),
      folder_id: folderRows.length > 0 && random() < 0.85 ? pick(folderRows).id : null,
      tags,
      description: random() < 0.15 ? '' : sentence(4, 18),
      is_favorite: random() < 0.08,
      use_count: used ? between(1, 40) : 0,
      last_used_at: used ? stamp() : null,
      created_at: created < updated ? created : updated,
      updated_at: created < updated ? updated : created,
    });
  }
  return { folders: folderRows, prompts: promptRows };
}

/** The generator as an expression for a page script: `const gen = ${libraryGenSource};`. */
export const libraryGenSource = `(${generateLibrary})`;
