import { describe, expect, test } from 'vitest'
import { readArticleDetail, readArticles, readQuestions } from './helpRecords'

describe('help records', () => {
  test('questions: links and contents, missing texts empty, non-objects left out', () => {
    expect(
      readQuestions([
        { id: 1, title: '如何导入视频', url: '', content: '点击新增视频' },
        { id: 2, title: '教程', url: ' https://example.com/a ' },
        'junk',
        null,
      ]),
    ).toEqual([
      { id: 1, title: '如何导入视频', url: '', content: '点击新增视频' },
      { id: 2, title: '教程', url: 'https://example.com/a', content: '' },
    ])
  })

  test.each([
    ['null', null],
    ['an object', { list: [] }],
    ['a text', 'x'],
  ])('a list that is %s gives nothing', (_what, list) => {
    expect(readQuestions(list)).toEqual([])
    expect(readArticles(list)).toEqual([])
  })

  test('articles need an id to be opened', () => {
    expect(readArticles([{ id: 3, title: 't', image: 'i', introduce: 'n' }, { title: 'no id' }])).toEqual([
      { id: 3, title: 't', image: 'i', introduce: 'n' },
    ])
  })

  test('an article detail without video', () => {
    expect(readArticleDetail({ title: 't', content: '<p>x</p>' })).toEqual({ title: 't', videourl: '', content: '<p>x</p>' })
    expect(readArticleDetail(null)).toEqual({ title: '', videourl: '', content: '' })
  })
})
