// Answer-like Markdown of a chosen size: headings, paragraphs with emphasis, code and links,
// lists and fenced code blocks, the mix a model's long answer has. Seeded, so every run of a
// benchmark renders the same text.
const WORDS = ('the river carries water from the mountains to the sea and every bend changes how fast it ' +
  'flows so a bridge must stand on rock not sand while engineers measure depth speed and load').split(' ');

export function markdownSample(bytes, seed = 1) {
  let s = seed >>> 0;
  const random = () => ((s = (s * 1103515245 + 12345) >>> 0) / 4294967296);
  const words = (n) => Array.from({ length: n }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
  const parts = [];
  let size = 0;
  let section = 0;
  while (size < bytes) {
    let block;
    const pick = random();
    if (pick < 0.08) block = `## ${++section}. ${words(4)}\n\n`;
    else if (pick < 0.5) block = `${words(20)} **${words(2)}** ${words(12)} \`${words(1)}()\` ${words(15)} [docs](https://example.com/${section}).\n\n`;
    else if (pick < 0.75) block = `${Array.from({ length: 4 }, () => `- ${words(8)} *${words(2)}*`).join('\n')}\n\n`;
    else if (pick < 0.9) block = `\`\`\`js\n${Array.from({ length: 6 }, (_, i) => `const v${i} = compute("${words(3)}", ${i});`).join('\n')}\n\`\`\`\n\n`;
    else block = `> ${words(18)}\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('').slice(0, bytes);
}

// Splits text into `count` pieces of nearly equal length.
export function pieces(text, count) {
  const size = Math.ceil(text.length / count);
  return Array.from({ length: count }, (_, i) => text.slice(i * size, (i + 1) * size)).filter(Boolean);
}
