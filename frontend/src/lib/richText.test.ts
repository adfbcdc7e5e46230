// @vitest-environment jsdom
import { describe, expect, test } from 'vitest'
import { looksLikeHtml, sanitizeHtml, textParagraphs } from './richText'

describe('sanitizeHtml', () => {
  test.each([
    ['a script element', '<p>a</p><script>alert(1)</script>', '<p>a</p>'],
    ['an onerror attribute', '<img src="https://x/a.png" onerror="alert(1)">', '<img src="https://x/a.png">'],
    ['a javascript: link', '<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['an encoded javascript: link', '<a href="jav&#x09;ascript:alert(1)">x</a>', '<a>x</a>'],
    ['an iframe', '<p>a</p><iframe src="https://evil"></iframe>', '<p>a</p>'],
    ['an svg with onload', '<svg onload="alert(1)"><circle r="1"/></svg><b>b</b>', '<b>b</b>'],
    ['an object', '<object data="x.swf"></object>ok', 'ok'],
    ['a form with a button', '<form action="https://evil"><button>go</button></form>', 'go'],
    ['a style element', '<style>body{display:none}</style><i>i</i>', '<i>i</i>'],
    ['a data: link', '<a href="data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;">x</a>', '<a>x</a>'],
    ['an onclick on formatting', '<p onclick="x()">t</p>', '<p>t</p>'],
  ])('removes %s', (_what, html, expected) => {
    expect(sanitizeHtml(html)).toBe(expected)
  })

  test('keeps formatting markup and web links', () => {
    const html = '<h2>标题</h2><p><strong>粗</strong><em>斜</em><br><a href="https://zentacut.example/a">链接</a></p><ul><li>一</li></ul>'
    expect(sanitizeHtml(html)).toBe(html)
  })
})

describe('plain or HTML', () => {
  test.each([
    ['<p>x</p>', true],
    ['第一行<br/>第二行', true],
    ['a < b and c > d', false],
    ['纯文本\n第二段', false],
  ])('%j', (text, expected) => {
    expect(looksLikeHtml(text)).toBe(expected)
  })

  test('plain text becomes one paragraph per non-empty line', () => {
    expect(textParagraphs('第一条\r\n\n  第二条  \n\n')).toEqual(['第一条', '第二条'])
  })
})
