// How the task dialog's choosers show a failed request: the service's msg,
// else its status; a thrown error after "提交错误:" or the chooser's prefix.

import type { Display } from '../../service/request'

export function chooserDisplay(report: ((text: string) => void) | undefined, thrownPrefix = '提交错误:'): Display {
  return {
    report,
    refused: (answer) => answer.msg || `请求失败(${answer.status})`,
    thrown: (cause) => `${thrownPrefix}${cause}`,
  }
}
